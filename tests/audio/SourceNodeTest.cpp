#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestSupport.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioPlayerNode.h"
#include "audio/AudioRateNode.h"
#include "audio/AudioSourceNode.h"
#include "audio/AudioUnitNode.h"

namespace tl::test {
namespace {

TEST(SourceNode, BlockIsCalledInPiecesOfAtMostItsMaximumOnOneTimeline) {
    struct Call {
        uint32_t frames;
        int64_t sampleTime;
    };
    std::vector<Call> calls;
    calls.reserve(1000);
    auto source = std::make_shared<AudioSourceNode>(
        [&calls](bool&, const AudioTime& when, uint32_t frames, float* const* planes, uint32_t channels) {
            calls.push_back({frames, *when.sampleTime});
            for (uint32_t c = 0; c < channels; ++c)
                for (uint32_t i = 0; i < frames; ++i) planes[c][i] = 0.5f;
            return 0;
        },
        AudioFormat::stereo(48000));
    source->setMaximumFramesToRender(100);
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat::stereo(48000), 512);
    engine->attach(source);
    engine->connect(source, engine->mainMixerNode(), std::nullopt);
    engine->start();
    const auto out = renderAll(*engine, 2000);
    int64_t next = 0;
    for (const auto& call : calls) {
        EXPECT_LE(call.frames, 100u);
        EXPECT_EQ(call.sampleTime, next);
        next += call.frames;
    }
    EXPECT_EQ(next, 2000);
    EXPECT_FLOAT_EQ(out->channel(1)[1999], 0.5f);
}

TEST(SourceNode, SilenceOrAFailingBlockRendersNothing) {
    struct Case {
        const char* name;
        bool silence;
        int status;
        float expected;
    };
    const Case cases[] = {{"sound", false, 0, 0.5f}, {"silence flagged", true, 0, 0}, {"failed", false, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<AudioSourceNode>(
            [&c](bool& isSilence, const AudioTime&, uint32_t frames, float* const* planes, uint32_t channels) {
                for (uint32_t ch = 0; ch < channels; ++ch)
                    for (uint32_t i = 0; i < frames; ++i) planes[ch][i] = 0.5f;
                isSilence = c.silence;
                return c.status;
            });
        FakeOutputHub hub;
        auto engine = makeOfflineEngine(hub, AudioFormat::mono(48000), 256);
        engine->attach(source);
        engine->connect(source, engine->mainMixerNode(), std::nullopt);
        engine->start();
        EXPECT_FLOAT_EQ(renderAll(*engine, 256)->channel(0)[10], c.expected);
    }
}

// Multiplies by a gain; remembers how it was prepared.
class GainUnit : public PlainTestUnit {
public:
    void prepare(double rate, uint32_t channels, uint32_t maxFrames) override {
        preparedRate = rate;
        preparedChannels = channels;
        preparedFrames = maxFrames;
    }
    void process(float* const* channels, uint32_t count, uint32_t frames) override {
        for (uint32_t c = 0; c < count; ++c)
            for (uint32_t i = 0; i < frames; ++i) channels[c][i] *= 0.5f;
    }
    double preparedRate = 0;
    uint32_t preparedChannels = 0;
    uint32_t preparedFrames = 0;
};

TEST(UnitNode, ProcessesInPlaceUnlessBypassed) {
    auto unit = std::make_shared<GainUnit>();
    auto node = std::make_shared<AudioUnitNode>(unit);
    auto player = AudioPlayerNode::make();
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat::stereo(44100), 300);
    engine->attach(player);
    engine->attach(node);
    engine->connect(player, node, AudioFormat::mono(44100));
    engine->connect(node, engine->mainMixerNode(), AudioFormat::stereo(44100));
    player->scheduleBuffer(rampBuffer(44100, 1, 1000), std::nullopt, AudioPlayerNode::loops);
    engine->start();
    EXPECT_EQ(unit->preparedRate, 44100);
    EXPECT_EQ(unit->preparedChannels, 2u) << "the mono input is made stereo on the way in";
    EXPECT_GE(unit->preparedFrames, 300u);
    player->play();
    EXPECT_FLOAT_EQ(renderAll(*engine, 300)->channel(1)[9], 5.0f);
    node->setBypass(true);
    EXPECT_FLOAT_EQ(renderAll(*engine, 300)->channel(1)[9], 310.0f);
}

// Plays its input at twice the speed by keeping every second frame.
class DoubleSpeed : public RateProcessor {
public:
    std::string name() const override { return "double speed"; }
    std::vector<EffectParameterInfo> parameters() const override { return {}; }
    bool setParameter(const std::string&, float) override { return false; }
    float parameter(const std::string&) const override { return 0; }
    void prepare(double, uint32_t channels, uint32_t maxFrames) override {
        scratch.assign(channels, std::vector<float>(maxFrames * 2));
    }
    void reset() override {}
    void render(float* const* out, uint32_t channels, uint32_t frames, AudioInputPull& input) override {
        float* planes[AudioFormat::kMaxChannels];
        for (uint32_t c = 0; c < channels; ++c) planes[c] = scratch[c].data();
        input.pull(planes, channels, frames * 2);
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < frames; ++i) out[c][i] = scratch[c][2 * i];
    }
    std::vector<std::vector<float>> scratch;
};

TEST(RateNode, PullsAsManyFramesAsItsProcessorAsks) {
    // The chain behind the rate node renders on demand, so a player there runs at twice the speed
    // of the rest of the graph and its sound stays whole.
    auto player = AudioPlayerNode::make();
    auto rate = std::make_shared<AudioRateNode>(std::make_shared<DoubleSpeed>());
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat::mono(48000), 256);
    engine->attach(player);
    engine->attach(rate);
    engine->connect(player, rate, AudioFormat::mono(48000));
    engine->connect(rate, engine->mainMixerNode(), AudioFormat::mono(48000));
    player->scheduleBuffer(rampBuffer(48000, 1, 4000));
    engine->start();
    player->play();
    const auto out = renderAll(*engine, 1500);
    for (uint32_t i = 0; i < 1500; ++i) ASSERT_EQ(out->channel(0)[i], static_cast<float>(2 * i + 1)) << i;
    ASSERT_TRUE(player->lastRenderTime());
    EXPECT_GT(*player->lastRenderTime()->sampleTime, 2500) << "the player's own timeline ran twice as fast";
}

}  // namespace
}  // namespace tl::test
