#pragma once
// The arithmetic every rotary knob shares: where a value sits on the 270-degree sweep, which value
// a position stands for, and which value a drag gives. Positions run 0…1 along the sweep; angles
// are degrees clockwise from straight up, −135 at the lower end and +135 at the upper. The
// mapping is logarithmic only when asked for and 0 < lower < upper, linear otherwise. Plain
// values; any thread.
#include <optional>

namespace tl {

struct KnobMapping {
    double lower = 0;
    double upper = 1;
    bool logScale = false;

    static constexpr double sweepStart = -135;
    static constexpr double sweepEnd = 135;

    bool usesLog() const { return logScale && lower > 0 && lower < upper; }
    // Position of a value, held to 0…1; 0 for an empty range, and for values below lower on the
    // logarithmic mapping.
    double fraction(double value) const;
    // Value at a position; the position is first held to 0…1.
    double value(double position) const;
    double angle(double value) const { return sweepStart + (sweepEnd - sweepStart) * fraction(value); }

    // The value rounded to `step` (halves away from zero) when that is above 0, then held to the
    // range: at most upper, then at least lower.
    double snapped(double value, std::optional<double> step) const;
    // The value a drag gives that began at `startValue` and has moved `dx` right and `dy` down (in
    // points) since: `pointsPerSweep` of movement right or up cover the whole sweep; then snapped.
    double dragged(double startValue, double dx, double dy, std::optional<double> step,
                   double pointsPerSweep = 200) const;
};

}  // namespace tl
