#pragma once
// The lines of the timeline ruler's canvas for a given size, computed apart from the painting so
// that they can be checked: the baseline one point above the bottom, a tick every quarter second
// (12 points tall on whole seconds, 6 between), and a marker per detected beat (20 points tall on
// every fourth entry of the beat list, 16 otherwise), thinned to 1,000 to 1,250 markers from 4,000
// beats on. Beats are drawn only for a finished analysis; nothing but the baseline for a duration
// that is 0 or not finite. Pure; any thread.
#include <QLineF>
#include <vector>

#include "ui/waveform/AnalysisStatus.h"

namespace tl {

struct TimelineRulerMarks {
    QLineF baseline;
    std::vector<QLineF> minorTicks;
    std::vector<QLineF> majorTicks;
    std::vector<QLineF> beatMarkers;
    std::vector<QLineF> barMarkers;
};

// More quarter-second ticks than this are not drawn at all: only a duration read from a damaged
// header comes near it (about 69 hours), and counting up to it would hold up the interface.
inline constexpr long long maxRulerTicks = 1'000'000;

TimelineRulerMarks timelineRulerMarks(double width, double height, double duration,
                                      const std::vector<double>& beatTimes, const AnalysisStatus& status);

}  // namespace tl
