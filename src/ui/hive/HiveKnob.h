#pragma once
// The rotary knob of synthesizer, drum and mixer parameters. Its face sweeps 270 degrees, from
// −135 (lower left) through 0 (straight up) to +135 (lower right), with an optional logarithmic
// mapping for frequencies and times (when lo > 0 and lo < hi). Dragging right or up raises the
// value (200 points for the whole sweep, ten times finer with Shift), from where the drag began;
// the arrow keys move it one step (or 1 % of the sweep when there is no step). Every value the
// knob sets, also an unchanged one, is told through valueChanged and then the change callback.
// A value set from outside moves the face unless a drag is under way. KnobView is the same knob
// with a plainer face and neither fine dragging nor keys. Main thread.
#include <QColor>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/shared/KnobMapping.h"

namespace tl {

class HiveKnob : public QWidget {
    Q_OBJECT
public:
    HiveKnob(double lo, double hi, double size, QWidget* parent = nullptr);

    void setStep(std::optional<double> step) { step_ = step; }
    void setLabel(const QString& label);
    void setLogScale(bool logScale);
    void setAccent(const QColor& accent);
    void setOnChange(std::function<void(double)> onChange) { onChange_ = std::move(onChange); }

    const QString& label() const { return label_; }
    const QColor& accent() const { return accent_; }
    // Side of the square the dial fills, points.
    double dialSize() const { return size_; }

    double value() const { return value_; }
    // The value changed by its owner; the face follows unless a drag is under way.
    void setValue(double value);
    // The value the face shows.
    double displayValue() const { return displayValue_; }
    bool dragging() const { return dragStartValue_.has_value(); }

    // Position (0…1) of a value, value at a position, and the pointer's angle in degrees.
    double position(double value) const { return mapping_.fraction(value); }
    double valueAt(double position) const { return mapping_.value(position); }
    double angle(double value) const { return mapping_.angle(value); }

    QSize sizeHint() const override;

signals:
    void valueChanged(double value);

protected:
    // Off: Shift drags at the ordinary speed and the arrow keys do nothing.
    void setFineControl(bool on);

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void dragTo(QPointF translation, bool fine);
    void set(double value);
    double snapped(double value) const;

    KnobMapping mapping_;
    double size_;
    bool fineControl_ = true;
    std::optional<double> step_;
    QString label_;
    QColor accent_;
    std::function<void(double)> onChange_;
    double value_ = 0;
    double displayValue_ = 0;
    std::optional<double> dragStartValue_;
    QPointF pressedAt_;
};

}  // namespace tl
