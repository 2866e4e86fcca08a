#include "ui/shared/KnobMapping.h"

#include <algorithm>
#include <cmath>

namespace tl {

double KnobMapping::fraction(double x) const {
    if (usesLog())
        return std::clamp((std::log(std::max(x, lower)) - std::log(lower)) / (std::log(upper) - std::log(lower)), 0.0,
                          1.0);
    if (upper - lower <= 0) return 0;
    return std::clamp((x - lower) / (upper - lower), 0.0, 1.0);
}

double KnobMapping::value(double position) const {
    position = std::clamp(position, 0.0, 1.0);
    if (usesLog()) return std::exp(std::log(lower) + position * (std::log(upper) - std::log(lower)));
    return lower + position * (upper - lower);
}

double KnobMapping::dragged(double startValue, double dx, double dy, std::optional<double> step,
                            double pointsPerSweep) const {
    const double position = std::clamp(fraction(startValue) + (dx - dy) / pointsPerSweep, 0.0, 1.0);
    return snapped(value(position), step);
}

double KnobMapping::snapped(double v, std::optional<double> step) const {
    // std::round takes halves away from zero.
    if (step && *step > 0) v = *step * std::round(v / *step);
    return std::max(std::min(v, upper), lower);
}

}  // namespace tl
