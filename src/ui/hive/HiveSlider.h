#pragma once
// A horizontal slider with a hexagonal thumb: a thin track, a fill in the accent up to the value,
// and the thumb centred on the fill's end. A press or drag puts the value where the pointer is
// (snapped to the step, within the range); the arrow keys move it one step (or 1 % of the range
// when there is no step). Only a value that differs from the current one is set and told, through
// valueChanged and then the change callback. Main thread.
#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

namespace tl {

class HiveSlider : public QWidget {
    Q_OBJECT
public:
    HiveSlider(double lo, double hi, double height, QWidget* parent = nullptr);

    void setStep(std::optional<double> step) { step_ = step; }
    void setAccent(const QColor& accent);
    void setOnChange(std::function<void(double)> onChange) { onChange_ = std::move(onChange); }

    double value() const { return value_; }
    void setValue(double value);

    QSize sizeHint() const override;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void pointerAt(double x);
    void set(double value);
    double snapped(double value) const;

    double lo_;
    double hi_;
    double height_;
    std::optional<double> step_;
    QColor accent_;
    std::function<void(double)> onChange_;
    double value_ = 0;
};

}  // namespace tl
