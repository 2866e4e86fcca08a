#pragma once
// The Hive button styles and the button that draws in one. A style decides a button's size for its
// label and how it paints, pressed or not; every button of that style shares one style object.
//   HiveButtonStyle: the ordinary rounded button, plain, outlined in an accent, or quiet.
//   HiveAmberButtonStyle, HiveSoundButtonStyle: the two prominent actions, a bar with pointed ends
//   filled with the current scheme's motion or sound colour.
// Scheme colours and fonts are read at every paint. Main thread.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <memory>
#include <optional>

namespace tl {

class HiveButtonLook {
public:
    virtual ~HiveButtonLook() = default;
    virtual QSize sizeFor(const QString& label) const = 0;
    virtual void paint(QPainter& painter, const QRectF& bounds, const QString& label, bool pressed) const = 0;
};

// 34 high, 14 points either side of the label, corner radius 9; the fill is 70 % opaque while
// pressed. Outlined: a dark teal fill, semibold text and the outline as border. Quiet: no fill and
// dim text.
class HiveButtonStyle : public HiveButtonLook {
public:
    explicit HiveButtonStyle(std::optional<QColor> outline = std::nullopt, bool quiet = false)
        : outline_(outline), quiet_(quiet) {}
    QSize sizeFor(const QString& label) const override;
    void paint(QPainter& painter, const QRectF& bounds, const QString& label, bool pressed) const override;

private:
    QFont font() const;
    std::optional<QColor> outline_;
    bool quiet_;
};

// 36 high, 22 points either side of the bold label, the bar's ends cut `cut` deep; the fill is 80 %
// opaque while pressed.
class HiveAccentButtonStyle : public HiveButtonLook {
public:
    QSize sizeFor(const QString& label) const override;
    void paint(QPainter& painter, const QRectF& bounds, const QString& label, bool pressed) const override;

protected:
    enum class Accent { motion, sound };
    HiveAccentButtonStyle(Accent accent, double cut) : accent_(accent), cut_(cut) {}

private:
    static QFont font();
    Accent accent_;
    double cut_;
};

class HiveAmberButtonStyle : public HiveAccentButtonStyle {
public:
    explicit HiveAmberButtonStyle(double cut) : HiveAccentButtonStyle(Accent::motion, cut) {}
};

class HiveSoundButtonStyle : public HiveAccentButtonStyle {
public:
    explicit HiveSoundButtonStyle(double cut) : HiveAccentButtonStyle(Accent::sound, cut) {}
};

// A push button drawn in a Hive style, fixed at the size the style gives its label.
class HiveButton : public QAbstractButton {
public:
    HiveButton(const QString& label, std::shared_ptr<const HiveButtonLook> style, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::shared_ptr<const HiveButtonLook> style_;
};

}  // namespace tl
