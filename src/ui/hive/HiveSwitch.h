#pragma once
// An on/off switch: a rounded track 52 × 28 with a hexagonal knob that slides right when on (in
// 0.12 s, easing out), and an optional label beside it. A click or the space key flips it; the
// change is told through toggled(). Main thread.
#include <QAbstractButton>
#include <QVariantAnimation>

namespace tl {

class HiveSwitch : public QAbstractButton {
public:
    explicit HiveSwitch(const QString& label, QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }
    // The knob's left edge in the track, points: 5 off, 29 on, in between while it slides.
    double knobOffset() const { return knobOffset_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void slide();

    double knobOffset_ = 5;
    QVariantAnimation slide_;
};

}  // namespace tl
