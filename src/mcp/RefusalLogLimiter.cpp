#include "mcp/RefusalLogLimiter.h"

namespace tl {

RefusalLogLimiter::Decision RefusalLogLimiter::refuse(Clock::time_point now) {
    if (!windowStart_ || now - *windowStart_ >= interval_) {
        // A new interval. Refusals still counted from the last one are reported by the summary
        // that was scheduled for them, which has not run yet; keep counting into it.
        if (leftOut_ == 0) {
            windowStart_ = now;
            return Decision::log;
        }
    }
    return ++leftOut_ == 1 ? Decision::countAndScheduleSummary : Decision::count;
}

std::optional<std::string> RefusalLogLimiter::summary(const std::string& what) {
    if (leftOut_ == 0) return std::nullopt;
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(interval_).count();
    std::string line = what + " (" + std::to_string(leftOut_) + " more refused in the last " +
                       std::to_string(seconds > 0 ? seconds : 1) + " s)";
    leftOut_ = 0;
    return line;
}

}  // namespace tl
