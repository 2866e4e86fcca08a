#include "audio/devices/BlockClock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tl {
namespace {
constexpr int64_t minimumToleranceNanos = 2'000'000;
constexpr int64_t slewDivisor = 64;
}  // namespace

uint64_t BlockClock::stamp(uint64_t reported, uint32_t frames) {
    const auto seen = static_cast<int64_t>(reported);
    if (!started_) {
        started_ = true;
        origin_ = seen;
        framesSinceOrigin_ = 0;
    }
    int64_t predicted = origin_ + std::llround(framesSinceOrigin_ * 1e9 / rate_);
    const int64_t error = seen - predicted;
    const int64_t tolerance = std::max<int64_t>(minimumToleranceNanos, std::llround(2.0 * frames * 1e9 / rate_));
    if (std::llabs(error) > tolerance) {
        origin_ = seen;
        framesSinceOrigin_ = 0;
        predicted = seen;
    } else {
        origin_ += error / slewDivisor;
    }
    framesSinceOrigin_ += frames;
    return static_cast<uint64_t>(predicted);
}

}  // namespace tl
