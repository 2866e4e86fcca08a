#include "ui/waveform/TimelineRulerMarks.h"

#include <algorithm>
#include <cmath>

namespace tl {

namespace {

constexpr double wholeSecondTolerance = 0.000000001;

}  // namespace

TimelineRulerMarks timelineRulerMarks(double width, double height, double duration,
                                      const std::vector<double>& beatTimes, const AnalysisStatus& status) {
    TimelineRulerMarks marks;
    const double y0 = height - 1;
    const double d = std::max(duration, 0.0001);
    marks.baseline = QLineF(0, y0, width, y0);
    if (!(std::isfinite(duration) && duration > 0)) return marks;

    const double ticks = std::floor(4 * duration + wholeSecondTolerance);
    if (ticks <= static_cast<double>(maxRulerTicks)) {
        const auto n = static_cast<long long>(ticks);
        for (long long i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) * 0.25;
            const double x = t / d * width;
            if (std::abs(std::round(t) - t) < wholeSecondTolerance)
                marks.majorTicks.emplace_back(x, y0, x, y0 - 12);
            else
                marks.minorTicks.emplace_back(x, y0, x, y0 - 6);
        }
    }

    if (status.kind != AnalysisStatus::Kind::analyzed || beatTimes.empty()) return marks;
    const size_t count = beatTimes.size();
    const size_t stride = count < 4000 ? 1 : count / 1000;
    for (size_t k = 0; k < count; k += stride) {
        const double t = beatTimes[k];
        if (!std::isfinite(t) || t < 0 || t > duration) continue;
        const double x = t / d * width;
        // Every fourth entry of the list, not a detected downbeat.
        if (k % 4 == 0)
            marks.barMarkers.emplace_back(x, y0, x, y0 - 20);
        else
            marks.beatMarkers.emplace_back(x, y0, x, y0 - 16);
    }
    return marks;
}

}  // namespace tl
