// The null device's render loop, with the hub's mixing in it, allocates nothing once running.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

#include "AllocationCounter.h"
#include "audio/devices/DeviceOutputHub.h"

using namespace std::chrono_literals;

namespace tl {
namespace {

class Tone final : public OutputClient {
public:
    void renderOutput(float* const* channels, uint32_t channelCount, uint32_t frames, const OutputRenderTime& time) override {
        for (uint32_t i = 0; i < frames; ++i) {
            const float sample = 0.1f * std::sin(static_cast<float>(time.streamFrame + i) * 0.05f);
            for (uint32_t c = 0; c < channelCount; ++c) channels[c][i] += sample;
        }
    }
    void outputFormatChanged(const AudioFormat&, uint32_t) override {}
};

// Arms a counter on the render thread after a few warm-up blocks and reads it a number of blocks
// later, so it covers everything the thread did in between: the rest of each render, the
// interleaving, the device loop's pacing and the other clients.
class AllocationProbe final : public OutputClient {
public:
    void renderOutput(float* const*, uint32_t, uint32_t, const OutputRenderTime&) override {
        const int block = blocks_++;
        if (block == 3) counter_.emplace();
        if (block == 3 + 40) {
            counter_->stop();
            allocations.store(counter_->count());
            done.store(true);
        }
    }
    void outputFormatChanged(const AudioFormat&, uint32_t) override {}

    std::atomic<bool> done{false};
    std::atomic<uint64_t> allocations{0};

private:
    int blocks_ = 0;
    std::optional<test::AllocationCounter> counter_;  // made and stopped on the render thread
};

TEST(NullDevice, TheRenderLoopAllocatesNothing) {
    DeviceOutputHub hub(nullptr, 128);
    Tone first, second;
    AllocationProbe probe;
    hub.addClient(&first);
    hub.addClient(&probe);
    hub.addClient(&second);
    for (int i = 0; i < 400 && !probe.done.load(); ++i) std::this_thread::sleep_for(5ms);
    hub.removeClient(&second);
    hub.removeClient(&probe);
    hub.removeClient(&first);
    ASSERT_TRUE(probe.done.load());
    EXPECT_EQ(probe.allocations.load(), 0u);
}

}  // namespace
}  // namespace tl
