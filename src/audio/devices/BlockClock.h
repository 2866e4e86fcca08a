#pragma once
// Steady block time stamps for a hardware stream. The host time a device reports for each block
// jitters with the wake-up of its thread; clients schedule sample-accurately against it, so the
// stamps advance by frames / rate instead, nudged a little toward what the device reports (the two
// clocks never drift apart) and started afresh after a jump (an underrun, a stall). Render thread.
#include <cstdint>

namespace tl {

class BlockClock {
public:
    explicit BlockClock(double sampleRate) : rate_(sampleRate) {}

    // The stamp for a block of `frames` frames whose first frame the device says is heard at
    // `reported` (monotonic nanoseconds).
    uint64_t stamp(uint64_t reported, uint32_t frames);

private:
    double rate_;
    bool started_ = false;
    int64_t origin_ = 0;
    uint64_t framesSinceOrigin_ = 0;
};

}  // namespace tl
