#pragma once
// A playable keyboard of hexagonal keys in the piano layout or the Harmonic Table. It knows
// nothing of sound: its owner passes a press routine (and optionally a release routine) that
// receives key numbers relative to the base note. Keys are played with the pointer (a drag plays
// only the key it started on) and from the computer keyboard (the fixed 19-key map); pressed keys
// light up, held while a release routine is given, otherwise for highlightDuration after the latest
// press. Colours follow HiveScheme::current() at every paint. Main thread only.
#include <QEasingCurve>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ui/widgets/HexKeyboardLayout.h"

class QVariantAnimation;

namespace tl {

struct HiveScheme;

// The colours of one key: its fill at rest, its outline and its label colour.
QColor hexKeyFill(bool isBlack, bool isMiddleC, const HiveScheme& scheme);
QColor hexKeyOutline(bool isPressed, bool isMiddleC, const HiveScheme& scheme);
QColor hexKeyLabelColor(bool isPressed, bool isMiddleC, const HiveScheme& scheme);

// The key edge in points: the fixed size when there is one, else the largest that fits the whole
// layout into the offered size with its own aspect ratio.
double hexKeyEdge(std::optional<double> keySize, QSizeF offered, const HexKeyboardLayout::Keys& layout);

// One key: its hexagon, fill, outline and label. It takes no pointer events itself; the keyboard
// finds the key under the pointer by its hexagon (cells of the Harmonic Table overlap).
class HexKeyButton : public QWidget {
public:
    HexKeyButton(const HexKeyboardLayout::Key& key, HexOrientationChoice orientation, double lineWidth,
                 std::optional<std::string> label, std::function<void()> onDown, std::function<void()> onUp,
                 QWidget* parent);

    int64_t note() const { return note_; }
    bool isMiddleC() const { return isMiddleC_; }
    bool isPressed() const { return isPressed_; }
    // Lights or darkens the key, fading its colours over the given time.
    void setPressed(bool pressed, std::chrono::milliseconds fade, QEasingCurve::Type curve);
    const std::optional<std::string>& label() const { return label_; }
    // Whether the point, in this key's coordinates, lies on its hexagon.
    bool hits(QPointF point) const;

    // The first touch of a press calls onDown; its end calls onUp.
    void pointerDown();
    void pointerUp();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t note_;
    bool isBlack_;
    bool isMiddleC_;
    HexOrientationChoice orientation_;
    double lineWidth_;
    bool isPressed_ = false;
    double lit_ = 0;  // 0 at rest … 1 pressed, between while fading
    QVariantAnimation* fade_ = nullptr;
    std::optional<std::string> label_;
    std::function<void()> onDown_;
    std::function<void()> onUp_;
    bool isDown_ = false;
};

class HexKeyboardView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        int numberOfOctaves = 0;           // of the piano layout; not negative
        std::optional<double> keySize;     // key cell edge in points; none sizes to the widget
        double highlightDuration = 0;      // seconds a key stays lit without a release routine
        HexKeyboardLayoutMode layout = HexKeyboardLayoutMode::piano;
        std::function<void(int64_t)> onPress;
        std::function<void(int64_t)> onRelease;  // when set, keys stay lit until released
        int baseMIDINoteForNote0 = 48;
        bool showOctaveLabels = true;
        double lineWidth = 2;              // points
        bool sendNotificationsEnabled = false;  // post "HexKeyboardDidPressKey" on each press
    };

    explicit HexKeyboardView(Options options, QWidget* parent = nullptr);

    const Options& options() const { return options_; }
    const HexKeyboardLayout::Keys& keys() const { return keys_; }
    const std::set<int64_t>& pressedNotes() const { return pressedNotes_; }
    // In layout order.
    const std::vector<HexKeyButton*>& buttons() const { return buttons_; }
    // The key under a point of this widget, the topmost when cells overlap.
    HexKeyButton* buttonAt(QPointF point) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void press(int64_t note);
    void release(int64_t note);
    void setLit(int64_t note, bool lit, std::chrono::milliseconds fade, QEasingCurve::Type curve);
    void layoutKeys();

    Options options_;
    HexKeyboardLayout::Keys keys_;
    std::vector<HexKeyButton*> buttons_;
    std::set<int64_t> pressedNotes_;
    std::map<int64_t, int64_t> highlightGeneration_;  // per note, presses so far
    QPointer<HexKeyButton> pointerKey_;               // the key the current pointer press started on
    bool focusTaken_ = false;
};

}  // namespace tl
