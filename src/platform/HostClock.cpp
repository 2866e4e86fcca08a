#include "platform/HostClock.h"

#include <ctime>
#include <mutex>

namespace tl {
namespace {
std::mutex nowLock;
std::function<WallClock::time_point()> nowSource;
}  // namespace

uint64_t hostTimeNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

double hostTimeSeconds() { return static_cast<double>(hostTimeNanos()) / 1e9; }

WallClock::time_point now() {
    std::lock_guard<std::mutex> guard(nowLock);
    return nowSource ? nowSource() : WallClock::now();
}

void setNowSourceForTesting(std::function<WallClock::time_point()> source) {
    std::lock_guard<std::mutex> guard(nowLock);
    nowSource = std::move(source);
}

}  // namespace tl
