// Capture from input devices: which device and format the hub opens, and how recorded blocks reach
// the sink as planes.
#include <gtest/gtest.h>

#include <cmath>

#include "DeviceTestSupport.h"
#include "audio/devices/CaptureStream.h"
#include "audio/devices/DeviceOutputHub.h"
#include "platform/Error.h"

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

}  // namespace
}  // namespace tl
