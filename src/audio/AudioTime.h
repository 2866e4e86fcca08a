#pragma once
// A moment on an engine's timeline: a sample time in frames at the engine's rate, and, for live
// engines, the monotonic host time (nanoseconds, HostClock) at which that frame reaches the device.
#include <cstdint>
#include <optional>

namespace tl {

struct AudioTime {
    std::optional<int64_t> sampleTime;   // frames on the timeline it belongs to
    double sampleRate = 0;
    std::optional<uint64_t> hostTime;    // nanoseconds on the monotonic clock

    static AudioTime atSample(int64_t sample, double rate) { return {sample, rate, std::nullopt}; }
    static AudioTime atHost(uint64_t host) { return {std::nullopt, 0, host}; }

    // Seconds on the sample timeline, when there is one.
    std::optional<double> seconds() const {
        if (!sampleTime || sampleRate <= 0) return std::nullopt;
        return static_cast<double>(*sampleTime) / sampleRate;
    }
};

}  // namespace tl
