#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "EngineTestSupport.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioSourceNode.h"

namespace tl::test {
namespace {

// A source that plays a constant level per channel.
std::shared_ptr<AudioSourceNode> constantSource(std::vector<float> levels, double rate) {
    const auto channels = static_cast<uint32_t>(levels.size());
    return std::make_shared<AudioSourceNode>(
        [levels](bool&, const AudioTime&, uint32_t frames, float* const* planes, uint32_t count) {
            for (uint32_t c = 0; c < count; ++c)
                for (uint32_t i = 0; i < frames; ++i) planes[c][i] = levels[c];
            return 0;
        },
        AudioFormat{rate, channels});
}

// A source that plays a sine of `hz` in every channel.
std::shared_ptr<AudioSourceNode> sineSource(double hz, AudioFormat format) {
    return std::make_shared<AudioSourceNode>(
        [hz](bool&, const AudioTime& when, uint32_t frames, float* const* planes, uint32_t count) {
            for (uint32_t i = 0; i < frames; ++i) {
                const double t = static_cast<double>(*when.sampleTime + i) / when.sampleRate;
                const auto value = static_cast<float>(std::sin(2 * std::numbers::pi * hz * t));
                for (uint32_t c = 0; c < count; ++c) planes[c][i] = value;
            }
            return 0;
        },
        format);
}

TEST(Mixer, VolumeAndBalanceOfAnInputAndTheOutputVolume) {
    // Pan acts as a balance on a stereo output: the channel it leans away from falls linearly to
    // silence, the other stays whole, and the centre changes nothing (a mono input too).
    struct Case {
        const char* name;
        std::vector<float> input;
        float volume, pan, outputVolume;
        float left, right;
    };
    const Case cases[] = {
        {"unity", {0.5f, 0.25f}, 1, 0, 1, 0.5f, 0.25f},
        {"input volume", {0.5f, 0.25f}, 0.5f, 0, 1, 0.25f, 0.125f},
        {"hard left silences the right", {0.5f, 0.25f}, 1, -1, 1, 0.5f, 0},
        {"half right halves the left", {0.5f, 0.25f}, 1, 0.5f, 1, 0.25f, 0.25f},
        {"output volume on top", {0.5f, 0.25f}, 1, -0.25f, 2, 1.0f, 0.375f},
        {"mono reaches both sides whole", {0.5f}, 1, 0, 1, 0.5f, 0.5f},
        {"mono panned right", {0.5f}, 0.8f, 1, 1, 0, 0.4f},
        {"volume 0 still renders silence", {0.5f, 0.25f}, 0, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOutputHub hub;
        auto engine = makeOfflineEngine(hub, AudioFormat::stereo(48000), 256);
        auto mixer = AudioMixerNode::make();
        auto source = constantSource(c.input, 48000);
        engine->attach(mixer);
        engine->attach(source);
        engine->connect(mixer, engine->mainMixerNode(), AudioFormat::stereo(48000));
        const uint32_t bus = mixer->nextAvailableInputBus();
        engine->connect(source, mixer, 0, bus, std::nullopt);
        auto destination = source->destination(mixer, bus);
        ASSERT_TRUE(destination);
        destination->setVolume(c.volume);
        destination->setPan(c.pan);
        mixer->setOutputVolume(c.outputVolume);
        engine->start();
        const auto out = renderAll(*engine, 512);
        EXPECT_FLOAT_EQ(out->channel(0)[400], c.left);
        EXPECT_FLOAT_EQ(out->channel(1)[400], c.right);
        ASSERT_TRUE(source->lastRenderTime()) << "a silent destination still pulls its source";
    }
}

TEST(Mixer, AVolumeChangeGlidesOverOneBlock) {
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat::mono(48000), 100);
    auto source = constantSource({1.0f}, 48000);
    engine->attach(source);
    engine->connect(source, engine->mainMixerNode(), std::nullopt);
    engine->start();
    renderAll(*engine, 100);
    source->setVolume(0);  // the node's volume reaches all of its mixing destinations
    const auto out = renderAll(*engine, 200);
    EXPECT_FLOAT_EQ(out->channel(0)[0], 1.0f);
    EXPECT_NEAR(out->channel(0)[50], 0.5f, 1e-6);
    EXPECT_GT(out->channel(0)[99], 0.0f);
    EXPECT_EQ(out->channel(0)[100], 0.0f);
}

TEST(Mixer, InputsOfOtherRatesAndChannelCountsKeepTheirFrequency) {
    struct Case {
        AudioFormat input;
        AudioFormat output;
    };
    const Case cases[] = {
        {{44100, 1}, {48000, 2}},
        {{48000, 2}, {44100, 1}},
        {{96000, 2}, {48000, 2}},
        {{22050, 1}, {48000, 2}},
        {{48000, 6}, {48000, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.input) + " into " + describe(c.output));
        FakeOutputHub hub;
        auto engine = makeOfflineEngine(hub, c.output, 512);
        auto source = sineSource(1000, c.input);
        engine->attach(source);
        engine->connect(source, engine->mainMixerNode(), c.input);
        engine->start();
        const auto out = renderAll(*engine, static_cast<uint32_t>(c.output.sampleRate));
        float peak = 0;
        for (uint32_t c2 = 0; c2 < out->channelCount(); ++c2) {
            EXPECT_NEAR(measuredFrequency(*out, c2, 1000), 1000.0, 0.5) << "channel " << c2;
            for (uint32_t i = 1000; i < out->frameLength(); ++i) peak = std::max(peak, std::fabs(out->channel(c2)[i]));
        }
        EXPECT_NEAR(peak, 1.0f, 0.01f);
        if (out->channelCount() == 2) {
            for (uint32_t i = 0; i < out->frameLength(); i += 97) ASSERT_EQ(out->channel(0)[i], out->channel(1)[i]);
        }
    }
}

TEST(Mixer, OneOutputFansOutToSeveralInputs) {
    // A lane's fader feeding its own path and two effect buses; buses handed out are never
    // handed out twice, even before they are connected.
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat::mono(48000), 256);
    auto main = engine->mainMixerNode();
    auto fader = AudioMixerNode::make();
    auto busA = AudioMixerNode::make();
    auto busB = AudioMixerNode::make();
    auto source = constantSource({0.25f}, 48000);
    for (auto node : std::vector<std::shared_ptr<AudioNode>>{fader, busA, busB, source}) engine->attach(node);
    const uint32_t first = main->nextAvailableInputBus();
    const uint32_t second = main->nextAvailableInputBus();
    EXPECT_NE(first, second);
    engine->connect(busA, main, 0, first, std::nullopt);
    engine->connect(busB, main, 0, second, std::nullopt);
    engine->connect(source, fader, std::nullopt);
    const uint32_t direct = main->nextAvailableInputBus();
    engine->connect(fader, {{main, direct}, {busA, busA->nextAvailableInputBus()}, {busB, busB->nextAvailableInputBus()}},
                    0, std::nullopt);
    engine->start();
    EXPECT_FLOAT_EQ(renderAll(*engine, 256)->channel(0)[100], 0.75f);

    const auto feeder = engine->inputConnectionPoint(busB, 0);
    ASSERT_TRUE(feeder);
    EXPECT_EQ(feeder->node, fader);
    busB->setOutputVolume(0);
    EXPECT_FLOAT_EQ(renderAll(*engine, 512)->channel(0)[400], 0.5f);
    engine->disconnectNodeOutput(fader);
    EXPECT_FLOAT_EQ(renderAll(*engine, 256)->channel(0)[100], 0.0f);
    EXPECT_FALSE(engine->inputConnectionPoint(busB, 0));
}

}  // namespace
}  // namespace tl::test
