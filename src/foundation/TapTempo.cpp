#include "foundation/TapTempo.h"

#include <algorithm>
#include <cmath>

namespace tl {
namespace {
// The spread looks at this many recent intervals at most.
constexpr size_t spreadWindow = 8;
}  // namespace

std::optional<double> TapTempo::tap(double time) {
    if (!taps.empty()) {
        const double last = taps.back();
        // A tap that is not later than the last one cannot extend the run; a gap exactly equal to
        // the reset interval still does.
        if (time <= last || time - last > resetInterval) taps.clear();
    }
    taps.push_back(time);
    const size_t keep = static_cast<size_t>(std::max(runLength, 0));
    if (taps.size() > keep) taps.erase(taps.begin(), taps.end() - static_cast<std::ptrdiff_t>(keep));
    return bpm();
}

std::optional<double> TapTempo::bpm() const {
    if (taps.size() < 2) return std::nullopt;
    const double span = taps.back() - taps.front();
    if (!(span > 0)) return std::nullopt;
    return static_cast<double>(taps.size() - 1) * 60.0 / span;
}

std::optional<double> TapTempo::instantBPM() const {
    if (taps.size() < 2) return std::nullopt;
    const double interval = taps.back() - taps[taps.size() - 2];
    if (!(interval > 0)) return std::nullopt;
    return 60.0 / interval;
}

std::optional<double> TapTempo::spread() const {
    if (taps.size() < 3) return std::nullopt;
    const auto average = bpm();
    if (!average) return std::nullopt;
    const auto tempos = intervalBPMs();
    const size_t count = std::min(spreadWindow, tempos.size());
    double largest = 0;
    for (size_t i = tempos.size() - count; i < tempos.size(); ++i)
        largest = std::max(largest, std::abs(tempos[i] - *average));
    return largest;
}

std::optional<double> TapTempo::lastTap() const {
    if (taps.empty()) return std::nullopt;
    return taps.back();
}

std::vector<double> TapTempo::intervals() const {
    std::vector<double> out;
    for (size_t i = 1; i < taps.size(); ++i) out.push_back(taps[i] - taps[i - 1]);
    return out;
}

std::vector<double> TapTempo::intervalBPMs() const {
    std::vector<double> out = intervals();
    for (double& interval : out) interval = 60.0 / interval;
    return out;
}

}  // namespace tl
