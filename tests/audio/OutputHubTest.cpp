// The output hub on the null device: mixing, client removal, format notices, block time stamps and
// the device list when there is no device system.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "DeviceTestSupport.h"
#include "audio/devices/DeviceOutputHub.h"
#include "platform/HostClock.h"

using namespace std::chrono_literals;

namespace tl {
namespace {

using test::RecordingClient;

// Added after the others: sees in the planes what the clients before it have summed.
class SumProbe final : public OutputClient {
public:
    explicit SumProbe(float expected) : expected_(expected) {}
    void renderOutput(float* const* channels, uint32_t channelCount, uint32_t frames, const OutputRenderTime&) override {
        for (uint32_t c = 0; c < channelCount; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                if (std::fabs(channels[c][i] - expected_) > 1e-6f) wrong.fetch_add(1);
        blocks.fetch_add(1);
    }
    void outputFormatChanged(const AudioFormat&, uint32_t) override {}

    std::atomic<int> blocks{0};
    std::atomic<int> wrong{0};

private:
    float expected_;
};

// Every render must come after a notice and match the format and block size told last.
void expectRendersFollowNotices(const RecordingClient& client) {
    std::optional<RecordingClient::Event> told;
    for (const auto& event : client.events()) {
        if (event.isNotice) {
            told = event;
            continue;
        }
        ASSERT_TRUE(told) << "rendered before hearing the format";
        EXPECT_EQ(event.frames, told->frames);
        EXPECT_EQ(event.channels, told->format.channelCount);
    }
}

TEST(OutputHub, MixesTwoClientsInRealTimeAtTheAskedBlockSize) {
    DeviceOutputHub hub(nullptr, 256);
    RecordingClient first(0.25f), second(0.125f);
    SumProbe probe(0.375f);
    hub.addClient(&first);
    hub.addClient(&second);
    hub.addClient(&probe);
    const uint64_t start = hostTimeNanos();
    const int64_t framesBefore = hub.renderedFrames();
    std::this_thread::sleep_for(200ms);
    const int64_t rendered = hub.renderedFrames() - framesBefore;
    const double elapsed = (hostTimeNanos() - start) / 1e9;
    hub.removeClient(&probe);
    hub.removeClient(&second);
    hub.removeClient(&first);

    EXPECT_GT(probe.blocks.load(), 5);
    EXPECT_EQ(probe.wrong.load(), 0);
    const double rate = hub.format().sampleRate;
    EXPECT_LE(rendered, rate * elapsed + 2 * 256) << "faster than real time";
    EXPECT_GE(rendered, rate * 0.2 * 0.5) << "far slower than real time";
    expectRendersFollowNotices(first);
    expectRendersFollowNotices(second);
    for (const auto& event : second.events())
        if (!event.isNotice) {
            EXPECT_EQ(event.frames, 256u);
        }
}

// Holds the render thread for a while so a removal lands in the middle of a render.
class SlowClient final : public OutputClient {
public:
    void renderOutput(float* const*, uint32_t, uint32_t, const OutputRenderTime&) override {
        inside.store(true);
        std::this_thread::sleep_for(30ms);
        renders.fetch_add(1);
        inside.store(false);
    }
    void outputFormatChanged(const AudioFormat&, uint32_t) override {}
    std::atomic<bool> inside{false};
    std::atomic<int> renders{0};
};

TEST(OutputHub, RemovingAClientWaitsForItsRenderAndNeverCallsItAgain) {
    DeviceOutputHub hub(nullptr, 128);
    RecordingClient other;
    auto slow = std::make_unique<SlowClient>();
    hub.addClient(&other);
    hub.addClient(slow.get());
    const uint64_t deadline = hostTimeNanos() + 2'000'000'000ull;
    while (!slow->inside.load() && hostTimeNanos() < deadline) std::this_thread::yield();
    ASSERT_TRUE(slow->inside.load());

    hub.removeClient(slow.get());
    EXPECT_FALSE(slow->inside.load()) << "returned while the render was still running";
    const int rendersAtRemoval = slow->renders.load();
    slow.reset();  // the hub must not touch it any more
    EXPECT_TRUE(other.waitForMoreRenders(10)) << "the stream stopped for the remaining client";
    EXPECT_GE(rendersAtRemoval, 1);
    hub.removeClient(&other);
}

TEST(OutputHub, EveryClientHearsOfANewBlockSizeBeforeItsNextRender) {
    DeviceOutputHub hub(nullptr, 512);
    RecordingClient first, second;
    hub.addClient(&first);
    hub.addClient(&second);
    ASSERT_TRUE(second.waitForMoreRenders(3));

    EXPECT_EQ(hub.setBufferFrames(128), 128u);
    EXPECT_EQ(hub.bufferFrames(), 128u);
    ASSERT_TRUE(first.waitForMoreRenders(5));
    ASSERT_TRUE(second.waitForMoreRenders(5));
    hub.removeClient(&first);
    hub.removeClient(&second);

    for (const auto* client : {&first, &second}) {
        expectRendersFollowNotices(*client);
        const auto events = client->events();
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events.front().isNotice);
        EXPECT_EQ(events.front().frames, 512u);
        EXPECT_EQ(events.back().frames, 128u);
    }
    EXPECT_EQ(hub.setBufferFrames(0), 128u) << "no size keeps the one in use";
}

TEST(OutputHub, BlockHostTimesAdvanceByFramesOverRateOnTheMonotonicClock) {
    DeviceOutputHub hub(nullptr, 480);
    RecordingClient client;
    const uint64_t before = hostTimeNanos();
    hub.addClient(&client);
    ASSERT_TRUE(client.waitForMoreRenders(20));
    hub.removeClient(&client);
    const uint64_t after = hostTimeNanos();

    std::vector<RecordingClient::Event> renders;
    for (const auto& event : client.events())
        if (!event.isNotice) renders.push_back(event);
    const double rate = hub.format().sampleRate;
    const double blockNanos = 480 * 1e9 / rate;
    for (size_t i = 1; i < renders.size(); ++i) {
        EXPECT_EQ(renders[i].streamFrame - renders[i - 1].streamFrame, 480);
        EXPECT_NEAR(static_cast<double>(renders[i].hostTime - renders[i - 1].hostTime), blockNanos, 1.0);
    }
    EXPECT_GE(renders.front().hostTime, before);
    EXPECT_LE(renders.back().hostTime, after + static_cast<uint64_t>(blockNanos));
}

TEST(OutputHub, WithoutADeviceSystemTheNullDeviceIsTheOnlyOutput) {
    DeviceOutputHub hub(nullptr, 512);
    const auto outputs = hub.outputDevices();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_TRUE(outputs[0].isNull);
    EXPECT_EQ(outputs[0].uid, "null");
    EXPECT_NE(outputs[0].id, 0u);
    EXPECT_EQ(hub.defaultOutputDevice()->id, outputs[0].id);
    EXPECT_EQ(hub.currentOutputDevice()->id, outputs[0].id);
    EXPECT_TRUE(hub.inputDevices().empty());
    EXPECT_FALSE(hub.defaultInputDevice());
    EXPECT_EQ(hub.format(), AudioFormat::stereo(48000));
    EXPECT_TRUE(hub.isFollowingDefaultOutput());
}

}  // namespace
}  // namespace tl
