#pragma once
// Spans of a sound: TimeRange in seconds (a selection, a trim), FrameRange in frames. Either
// order of the ends is allowed; operations work on lower = min(start, end) and upper = max.
// Conversions that would leave the 64-bit (frames) or 32-bit (frame counts) range saturate
// instead of wrapping, and a time that is not a number counts as 0 frames.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>

namespace tl {

struct FrameRange;

struct TimeRange {
    double start = 0;  // seconds from the start of the sound
    double end = 0;

    static TimeRange zero() { return {}; }
    // (0, max(duration, 0)); a duration that is not a number gives (0, 0).
    static TimeRange ofDuration(double duration);

    double lower() const;
    double upper() const;
    TimeRange normalized() const { return {lower(), upper()}; }
    // max(upper − lower, 0); 0 when the difference is not a number.
    double duration() const;
    bool isEmpty() const { return !(duration() > 0); }
    // Both ends included.
    bool contains(double time) const { return lower() <= time && time <= upper(); }
    // Each end clamped into `other`; a range wholly outside collapses onto other's nearer end.
    TimeRange clamped(const TimeRange& other) const;
    // lower × rate and upper × rate, truncated toward zero.
    FrameRange frames(double sampleRate) const;

    bool operator==(const TimeRange&) const = default;
};

struct FrameRange {
    int64_t start = 0;  // first frame
    int64_t end = 0;    // the frame after the last one

    // 0 when start ≥ end, else end − start (at most 2^32 − 1).
    uint32_t frameCount() const;
    bool isEmpty() const { return start >= end; }
    FrameRange normalized() const;
    // The normalised range with both ends clamped into 0…length.
    FrameRange clamped(uint32_t length) const;
    // start / rate and end / rate; (0, 0) when the rate is not above 0.
    TimeRange seconds(double sampleRate) const;

    bool operator==(const FrameRange&) const = default;
};

// Keys "start" and "end", both required numbers.
void to_json(nlohmann::json& json, const TimeRange& range);
void from_json(const nlohmann::json& json, TimeRange& range);

}  // namespace tl

template <>
struct std::hash<tl::TimeRange> {
    size_t operator()(const tl::TimeRange& range) const noexcept;
};
template <>
struct std::hash<tl::FrameRange> {
    size_t operator()(const tl::FrameRange& range) const noexcept;
};
