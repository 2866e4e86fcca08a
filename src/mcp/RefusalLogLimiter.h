#pragma once
// Keeps a flood of refused connections from flooding the log: the first refusal of an interval
// is logged in full, the rest are only counted, and when the interval ends one line says how many
// were left out. The caller owns the timer: `refuse` says when a summary must be scheduled.
// Not thread-safe; the server uses it on its own queue.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace tl {

class RefusalLogLimiter {
public:
    using Clock = std::chrono::steady_clock;

    enum class Decision {
        log,                       // write the refusal's lines
        countAndScheduleSummary,   // the first one left out this interval: schedule `summary`
        count,                     // left out; the summary is already scheduled
    };

    explicit RefusalLogLimiter(std::chrono::milliseconds interval) : interval_(interval) {}

    Decision refuse(Clock::time_point now);

    // When the scheduled summary is due.
    Clock::time_point summaryDue() const { return windowStart_.value_or(Clock::time_point{}) + interval_; }

    // "<what> (N more refused in the last 10 s)" for the refusals left out since the last summary,
    // or none; starts counting anew.
    std::optional<std::string> summary(const std::string& what);

private:
    const std::chrono::milliseconds interval_;
    std::optional<Clock::time_point> windowStart_;
    size_t leftOut_ = 0;
};

}  // namespace tl
