#pragma once
// The small plain knob of the editor's playback volume and the assistant's mixer bar: the Hive
// knob's value, mapping and drag (200 points of movement right or up for the whole sweep, from
// where the drag began; every drag event writes the value and calls the change callback, also
// when it is unchanged) on a plainer face: a grey track, the value arc and pointer in the accent, a
// dark cap, and the caption in the system font. No fine dragging, no keys, no wheel. Main thread.
#include "ui/hive/HiveKnob.h"

namespace tl {

class KnobView : public HiveKnob {
    Q_OBJECT
public:
    KnobView(double lower, double upper, double size, QWidget* parent = nullptr);

    // Position 0…1 of a value on the sweep.
    double fraction(double value) const { return position(value); }

    QSize sizeHint() const override;

    // Width of the arcs' stroke for a dial of this side, points: 0.09 × size, at least 2.5.
    static double strokeWidth(double size);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace tl
