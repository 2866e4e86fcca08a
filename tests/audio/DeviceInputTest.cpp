// Capture from input devices: which device and format the hub opens, and how recorded blocks reach
// the sink as planes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>

#include "AllocationCounter.h"
#include "DeviceTestSupport.h"
#include "audio/InputCapture.h"
#include "audio/devices/CaptureStream.h"
#include "audio/devices/DeviceOutputHub.h"
#include "platform/Error.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

using namespace std::chrono_literals;

namespace tl {
namespace {

using test::FakeBackend;
using test::fakeDevice;

class CollectingSink final : public CaptureSink {
public:
    struct Block {
        std::vector<std::vector<float>> planes;
        uint64_t hostTime = 0;
    };
    void captureInput(const float* const* channels, uint32_t channelCount, uint32_t frames, uint64_t hostTime) override {
        Block block;
        block.hostTime = hostTime;
        for (uint32_t c = 0; c < channelCount; ++c) block.planes.emplace_back(channels[c], channels[c] + frames);
        blocks.push_back(std::move(block));
    }
    std::vector<Block> blocks;
};

TEST(DeviceInput, OpensTheChosenOrDefaultInputAtItsRateWithAtMostTwoChannels) {
    auto state = std::make_shared<FakeBackend::State>();
    state->devices = {fakeDevice("ALSA:Card", 44100, 2, 0), fakeDevice("ALSA:Interface", 96000, 2, 8),
                      fakeDevice("ALSA:Mic", 16000, 0, 1)};
    state->defaultOutput = "ALSA:Card";
    state->defaultInput = "ALSA:Mic";
    DeviceOutputHub hub(std::make_unique<FakeBackend>(state), 256);
    CollectingSink sink;

    ASSERT_EQ(hub.inputDevices().size(), 2u);
    EXPECT_EQ(hub.defaultInputDevice()->uid, "ALSA:Mic");
    struct Case { uint32_t id; const char* uid; AudioFormat format; };
    const Case cases[] = {
        {0, "ALSA:Mic", AudioFormat::mono(16000)},
        {hub.inputDevices()[0].id, "ALSA:Interface", AudioFormat::stereo(96000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        auto stream = hub.openInput(c.id, sink);
        auto* capture = dynamic_cast<FakeBackend::Capture*>(stream.get());
        ASSERT_TRUE(capture);
        EXPECT_EQ(capture->uid, c.uid);
        EXPECT_EQ(stream->format(), c.format);
        EXPECT_EQ(capture->frames, 256u);
    }

    const uint32_t outputOnly = hub.outputDevices()[0].id;
    EXPECT_THROW(hub.openInput(outputOnly, sink), Error);
    state->defaultInput.reset();
    EXPECT_THROW(hub.openInput(0, sink), Error);
    DeviceOutputHub bare(nullptr, 256);
    EXPECT_THROW(bare.openInput(0, sink), Error);
}

TEST(DeviceInput, RecordedBlocksReachTheSinkAsPlanesInSlicesOfThePreparedSize) {
    CaptureDeinterleaver planes(2, 4);
    CollectingSink sink;
    std::vector<float> interleaved;
    for (int i = 0; i < 10; ++i) {
        interleaved.push_back(static_cast<float>(i));
        interleaved.push_back(static_cast<float>(100 + i));
    }
    planes.deliver(interleaved.data(), 10, 1'000'000'000, 48000, sink);
    ASSERT_EQ(sink.blocks.size(), 3u);
    int frame = 0;
    for (size_t b = 0; b < sink.blocks.size(); ++b) {
        SCOPED_TRACE(b);
        const auto& block = sink.blocks[b];
        ASSERT_EQ(block.planes.size(), 2u);
        EXPECT_EQ(block.hostTime, 1'000'000'000u + static_cast<uint64_t>(std::llround(frame * 1e9 / 48000)));
        for (size_t i = 0; i < block.planes[0].size(); ++i, ++frame) {
            EXPECT_EQ(block.planes[0][i], static_cast<float>(frame));
            EXPECT_EQ(block.planes[1][i], static_cast<float>(100 + frame));
        }
    }
    EXPECT_EQ(frame, 10);

    sink.blocks.clear();
    planes.deliver(nullptr, 3, 0, 48000, sink);  // a block the device delivered without data
    ASSERT_EQ(sink.blocks.size(), 1u);
    EXPECT_EQ(sink.blocks[0].planes[1], std::vector<float>(3, 0.0f));
}

// An engine's input node as the capture sees it: records the formats it is told and the blocks.
class RecordingSink final : public InputCaptureSink {
public:
    struct Event {
        bool isNotice = false;
        AudioFormat format;            // notice
        uint32_t channels = 0;         // block
        float first[2] = {0, 0};       // block: the first sample of the first two channels
    };
    void captured(const float* const* channels, uint32_t channelCount, uint32_t, uint64_t) override {
        Event event;
        event.channels = channelCount;
        for (uint32_t c = 0; c < std::min<uint32_t>(channelCount, 2); ++c) event.first[c] = channels[c][0];
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(event);
        changed_.notify_all();
    }
    void captureFormatChanged(const AudioFormat& format) override {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back({true, format});
    }
    std::vector<Event> events() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    size_t blocks() const {
        std::lock_guard<std::mutex> guard(lock_);
        return blocksLocked();
    }
    bool waitForMoreBlocks(size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        const size_t target = blocksLocked() + count;
        return changed_.wait_for(guard, 5s, [&] { return blocksLocked() >= target; });
    }

private:
    size_t blocksLocked() const {
        return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [](const Event& e) { return !e.isNotice; }));
    }
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// Every block must carry the channel count of the format told last (or prepared for at the start).
void expectBlocksFollowFormat(const RecordingSink& sink, AudioFormat prepared) {
    AudioFormat told = prepared;
    for (const auto& event : sink.events()) {
        if (event.isNotice) {
            told = event.format;
            continue;
        }
        ASSERT_EQ(event.channels, told.channelCount);
        EXPECT_FLOAT_EQ(event.first[0], 0.25f);
        if (event.channels > 1) {
            EXPECT_FLOAT_EQ(event.first[1], 0.5f);
        }
    }
}

struct InputFixture {
    std::shared_ptr<FakeBackend::State> state = std::make_shared<FakeBackend::State>();
    std::unique_ptr<DeviceOutputHub> hub;

    InputFixture() {
        state->devices = {fakeDevice("ALSA:Card", 44100, 2, 0), fakeDevice("ALSA:Interface", 96000, 2, 8),
                          fakeDevice("ALSA:Mic", 16000, 0, 1)};
        state->defaultOutput = "ALSA:Card";
        state->defaultInput = "ALSA:Mic";
        hub = std::make_unique<DeviceOutputHub>(std::make_unique<FakeBackend>(state), 256);
    }
    int openCaptures() {
        std::lock_guard<std::mutex> guard(state->lock);
        return state->openCaptures;
    }
    uint32_t inputId(const std::string& uid) {
        for (const auto& device : hub->inputDevices())
            if (device.uid == uid) return device.id;
        return 0;
    }
};

TEST(DeviceInput, OneCaptureFeedsEverySinkFromTheFirstUntilTheLastLeaves) {
    InputFixture f;
    InputCapture& capture = f.hub->inputCapture();
    EXPECT_EQ(capture.format(), AudioFormat::mono(16000)) << "known before anything records";
    EXPECT_EQ(capture.device(), 0u);
    RecordingSink first, second;
    ASSERT_TRUE(capture.addSink(&first));
    ASSERT_TRUE(capture.addSink(&second));
    EXPECT_EQ(f.openCaptures(), 1);
    ASSERT_TRUE(second.waitForMoreBlocks(3));
    EXPECT_GT(capture.presentationLatency(), 0);

    capture.removeSink(&first);
    const size_t afterRemoval = first.blocks();
    ASSERT_TRUE(second.waitForMoreBlocks(3));
    EXPECT_EQ(first.blocks(), afterRemoval) << "fed after it was removed";
    EXPECT_EQ(f.openCaptures(), 1);
    capture.removeSink(&second);
    EXPECT_EQ(f.openCaptures(), 0);
    expectBlocksFollowFormat(first, AudioFormat::mono(16000));
    expectBlocksFollowFormat(second, AudioFormat::mono(16000));
}

TEST(DeviceInput, MovesToTheChosenOrNewDefaultInputAndTellsSinksBeforeTheirNextBlock) {
    InputFixture f;
    int announcements = 0;
    Observation observation = NotificationCenter::shared().observe(
        "Tonalith.outputDeviceChanged", [&](const Notification&) { ++announcements; });
    InputCapture& capture = f.hub->inputCapture();
    RecordingSink sink;
    ASSERT_TRUE(capture.addSink(&sink));
    ASSERT_TRUE(sink.waitForMoreBlocks(2));

    EXPECT_FALSE(capture.setDevice(f.hub->outputDevices()[0].id)) << "an output-only device";
    ASSERT_TRUE(capture.setDevice(f.inputId("ALSA:Interface")));
    EXPECT_EQ(capture.device(), f.inputId("ALSA:Interface"));
    EXPECT_EQ(capture.format(), AudioFormat::stereo(96000));
    ASSERT_TRUE(sink.waitForMoreBlocks(2));

    ASSERT_TRUE(capture.setDevice(0));
    EXPECT_EQ(capture.format(), AudioFormat::mono(16000));
    f.state->defaultInput = "ALSA:Interface";
    std::function<void(const DeviceChange&)> report;
    {
        std::lock_guard<std::mutex> guard(f.state->lock);
        report = f.state->handler;
    }
    report({.defaultInputChanged = true});
    ASSERT_TRUE(runMainQueueUntil([&] { return capture.format() == AudioFormat::stereo(96000); }, 3s));
    ASSERT_TRUE(sink.waitForMoreBlocks(2));
    capture.removeSink(&sink);

    EXPECT_EQ(announcements, 0) << "an input change is no output change";
    expectBlocksFollowFormat(sink, AudioFormat::mono(16000));
    int notices = 0;
    for (const auto& event : sink.events()) notices += event.isNotice;
    EXPECT_EQ(notices, 3);
}

// Like the probe on the output side: a counter armed on the capture thread after a few blocks.
class AllocationSink final : public InputCaptureSink {
public:
    void captured(const float* const*, uint32_t, uint32_t, uint64_t) override {
        const int block = blocks_++;
        if (block == 3) counter_.emplace();
        if (block == 3 + 30) {
            counter_->stop();
            allocations.store(counter_->count());
            done.store(true);
        }
    }
    void captureFormatChanged(const AudioFormat&) override {}
    std::atomic<bool> done{false};
    std::atomic<uint64_t> allocations{0};

private:
    int blocks_ = 0;
    std::optional<test::AllocationCounter> counter_;
};

TEST(DeviceInput, HandingBlocksToTheSinksAllocatesNothing) {
    InputFixture f;
    InputCapture& capture = f.hub->inputCapture();
    AllocationSink probe;
    ASSERT_TRUE(capture.addSink(&probe));
    for (int i = 0; i < 400 && !probe.done.load(); ++i) std::this_thread::sleep_for(5ms);
    capture.removeSink(&probe);
    ASSERT_TRUE(probe.done.load());
    EXPECT_EQ(probe.allocations.load(), 0u);
}

TEST(DeviceInput, WithoutAnInputThatOpensThereIsNothingToCapture) {
    DeviceOutputHub bare(nullptr, 256);
    RecordingSink sink;
    EXPECT_EQ(bare.inputCapture().format(), AudioFormat({0, 0}));
    EXPECT_FALSE(bare.inputCapture().addSink(&sink));

    InputFixture f;
    f.state->refusing.insert("ALSA:Mic");
    EXPECT_FALSE(f.hub->inputCapture().addSink(&sink));
    EXPECT_EQ(f.openCaptures(), 0);
    EXPECT_EQ(sink.blocks(), 0u);
}

}  // namespace
}  // namespace tl
