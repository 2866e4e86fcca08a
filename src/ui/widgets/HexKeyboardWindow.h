#pragma once
// The floating keyboard window: seven octaves of the hexagonal piano keyboard from C1 in a
// horizontal scroll view. It makes no sound; its presses reach the program as the notification
// "HexKeyboardDidPressKey", which the Library's list observes. The application delegate makes the
// controller once and keeps it; the window is built the first time it is shown, and closing it
// only hides it. Whether the person left it open is kept under "showKeyboard". Main thread only.
#include <QObject>
#include <QPointer>
#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace tl {

// The key edge for an enclosing view of this height in points: ⌊max(120, h − 8) × 0.5⌋, so keys
// are never smaller than 60 points.
double hexKeyboardWindowKeySize(double enclosingHeight);

// A horizontal scroll view holding a piano-layout keyboard of fixed key size, centred, keys lit
// for 0.18 s after each press, presses announced.
class HexKeyboardScrollContainer : public QScrollArea {
public:
    HexKeyboardScrollContainer(int numberOfOctaves, double fixedKeySize, int baseMIDINoteForNote0,
                               std::function<void(int64_t)> onPress, QWidget* parent = nullptr);
};

class HexKeyboardWindowController : public QObject {
public:
    static std::unique_ptr<HexKeyboardWindowController> create();
    ~HexKeyboardWindowController() override;

    // Builds the window on the first call, then shows it and brings it to the front.
    void showWindow();
    // The window once built, else nothing.
    QWidget* window() const { return window_; }
    QWidget* enclosingView() const { return enclosingView_; }
    QWidget* hostingView() const { return hostingView_; }

    // Receives each pressed key as the MIDI note minus 48; read at each press. The program leaves
    // it empty and relies on the notification.
    std::function<void(int64_t)> onPress;

private:
    HexKeyboardWindowController() = default;
    void windowDidLoad();

    QPointer<QWidget> window_;
    QPointer<QWidget> enclosingView_;
    QPointer<QWidget> hostingView_;
    bool hiddenWhileInactive_ = false;
};

}  // namespace tl
