#pragma once
// The monotonic host clock every engine and timer measures with, and the wall clock for stamps.
// Tests may replace the wall clock.
#include <chrono>
#include <cstdint>
#include <functional>

namespace tl {

// Nanoseconds on the monotonic clock (CLOCK_MONOTONIC); never jumps with the wall clock.
uint64_t hostTimeNanos();
double hostTimeSeconds();

using WallClock = std::chrono::system_clock;

// The current wall-clock time; tests may install their own source.
WallClock::time_point now();
void setNowSourceForTesting(std::function<WallClock::time_point()> source);

}  // namespace tl
