#include "analysis/TimeRange.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

namespace tl {

namespace {

// Truncated toward zero and kept inside the 64-bit range; NaN is 0.
int64_t framesOf(double value) {
    if (std::isnan(value)) return 0;
    constexpr double limit = 9223372036854774784.0;  // the largest double below 2^63
    return static_cast<int64_t>(std::clamp(std::trunc(value), -limit, limit));
}

size_t combine(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }

}  // namespace

TimeRange TimeRange::ofDuration(double duration) {
    if (std::isnan(duration)) return {};
    return {0, std::max(duration, 0.0)};
}

double TimeRange::lower() const { return std::min(start, end); }
double TimeRange::upper() const { return std::max(start, end); }

double TimeRange::duration() const {
    const double difference = upper() - lower();
    return std::isnan(difference) ? 0 : std::max(difference, 0.0);
}

TimeRange TimeRange::clamped(const TimeRange& other) const {
    const double lo = other.lower();
    const double hi = other.upper();
    return {std::clamp(lower(), lo, hi), std::clamp(upper(), lo, hi)};
}

FrameRange TimeRange::frames(double sampleRate) const {
    return {framesOf(lower() * sampleRate), framesOf(upper() * sampleRate)};
}

uint32_t FrameRange::frameCount() const {
    if (start >= end) return 0;
    const uint64_t difference = static_cast<uint64_t>(end) - static_cast<uint64_t>(start);
    return static_cast<uint32_t>(std::min<uint64_t>(difference, std::numeric_limits<uint32_t>::max()));
}

FrameRange FrameRange::normalized() const { return {std::min(start, end), std::max(start, end)}; }

FrameRange FrameRange::clamped(uint32_t length) const {
    const FrameRange n = normalized();
    const int64_t limit = length;
    return {std::clamp<int64_t>(n.start, 0, limit), std::clamp<int64_t>(n.end, 0, limit)};
}

TimeRange FrameRange::seconds(double sampleRate) const {
    if (!(sampleRate > 0)) return {};
    return {static_cast<double>(start) / sampleRate, static_cast<double>(end) / sampleRate};
}

void to_json(nlohmann::json& json, const TimeRange& range) { json = {{"start", range.start}, {"end", range.end}}; }

void from_json(const nlohmann::json& json, TimeRange& range) {
    const auto& start = json.at("start");
    const auto& end = json.at("end");
    if (!start.is_number() || !end.is_number())
        throw nlohmann::json::type_error::create(302, "start and end must be numbers", &json);
    range = {start.get<double>(), end.get<double>()};
}

}  // namespace tl

size_t std::hash<tl::TimeRange>::operator()(const tl::TimeRange& range) const noexcept {
    // + 0.0 turns −0 into 0, so ranges that compare equal hash alike.
    const std::hash<double> hash;
    return tl::combine(hash(range.start + 0.0), hash(range.end + 0.0));
}

size_t std::hash<tl::FrameRange>::operator()(const tl::FrameRange& range) const noexcept {
    const std::hash<int64_t> hash;
    return tl::combine(hash(range.start), hash(range.end));
}
