// The whole-buffer operations on tiny buffers, each checked against samples worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "audio/processing/AudioOperation.h"

namespace tl {
namespace {

using Planes = std::vector<std::vector<float>>;
namespace ops = AudioOperations;

AudioBufferPtr makePlanes(const Planes& planes, double rate) {
    const auto frames = static_cast<uint32_t>(planes.front().size());
    auto buffer = std::make_shared<AudioBuffer>(AudioFormat{rate, static_cast<uint32_t>(planes.size())}, frames);
    for (size_t c = 0; c < planes.size(); ++c)
        for (uint32_t i = 0; i < frames; ++i) buffer->channel(static_cast<uint32_t>(c))[i] = planes[c][i];
    buffer->setFrameLength(frames);
    return buffer;
}

Planes planesOf(const AudioBuffer& buffer) {
    Planes planes(buffer.channelCount());
    for (uint32_t c = 0; c < buffer.channelCount(); ++c)
        planes[c].assign(buffer.channel(c), buffer.channel(c) + buffer.frameLength());
    return planes;
}

void expectPlanes(const AudioBufferPtr& result, const std::optional<Planes>& expected) {
    if (!expected) {
        EXPECT_EQ(result, nullptr);
        return;
    }
    ASSERT_NE(result, nullptr);
    const Planes got = planesOf(*result);
    ASSERT_EQ(got.size(), expected->size());
    for (size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].size(), (*expected)[c].size()) << "channel " << c;
        for (size_t i = 0; i < got[c].size(); ++i)
            EXPECT_NEAR(got[c][i], (*expected)[c][i], 1e-5) << "channel " << c << " frame " << i;
    }
}

struct Case {
    const char* name;
    AudioProcessFunction process;
    Planes input;
    double rate;
    std::optional<Planes> expected;  // nothing: the operation produces nothing
};

TEST(BufferOperations, TransformTinyBuffersAsWorkedOutByHand) {
    const float sixDb = 0.5f * std::pow(10.0f, 6.0f / 20.0f);
    const float third = 1.0f / 3.0f;
    const std::vector<Case> cases = {
        {"normalize raises the peak to 1", ops::normalize, {{0.5f, -0.25f}}, 100, Planes{{1, -0.5f}}},
        {"normalize leaves silence alone", ops::normalize, {{0, 0}}, 100, Planes{{0, 0}}},
        {"normalize -3 dB", ops::normalizeMinus3dB, {{0.5f, -0.25f}}, 100, Planes{{0.70794576f, -0.35397288f}}},
        {"reverse", ops::reverse, {{1, 2, 3}, {4, 5, 6}}, 100, Planes{{3, 2, 1}, {6, 5, 4}}},
        {"reverse & mix", ops::reverseAndMix, {{1, 2, 3}}, 100, Planes{{2, 2, 2}}},
        {"reverse & mix of a palindrome", ops::reverseAndMix, {{1, 2, 1}}, 100, Planes{{1, 2, 1}}},
        {"invert", ops::invert, {{1, -2}}, 100, Planes{{-1, 2}}},
        {"mix to mono", ops::mixToMono, {{1, 2}, {3, 0}}, 100, Planes{{2, 1}}},
        {"mix to mono of three channels", ops::mixToMono, {{3}, {0}, {0}}, 100, Planes{{1}}},
        {"mix to mono of mono", ops::mixToMono, {{1, 2}}, 100, std::nullopt},
        {"swap channels", ops::swapChannels, {{1, 2}, {3, 4}, {5, 6}}, 100, Planes{{3, 4}, {1, 2}, {5, 6}}},
        {"swap channels of mono", ops::swapChannels, {{1, 2}}, 100, std::nullopt},
        {"copy left to right", ops::copyLeftToRight, {{1, 2}, {3, 4}}, 100, Planes{{1, 2}, {1, 2}}},
        {"copy right to left", ops::copyRightToLeft, {{1, 2}, {3, 4}}, 100, Planes{{3, 4}, {3, 4}}},
        {"copy of mono", ops::copyRightToLeft, {{1, 2}}, 100, std::nullopt},
        {"mirror", ops::mirror, {{1, 2, 3}}, 100, Planes{{1, 2, 3, 3, 2, 1}}},
        {"double length", ops::doubleLength, {{1, 2, 3}}, 100, Planes{{1, 2, 3, 1, 2, 3}}},
        {"auto crop keeps what is within 40 dB of the peak", ops::autoCrop,
         {{0, 0.0005f, 0.5f, 0.2f, 0.001f, 0}, {0, 0, 0, 0, 0.004f, 0}}, 100, Planes{{0.5f, 0.2f}, {0, 0}}},
        {"auto crop of a quiet buffer keeps it whole", ops::autoCrop, {{0.001f, -0.001f, 0}}, 100,
         Planes{{0.001f, -0.001f, 0}}},
        {"auto crop of one loud frame", ops::autoCrop, {{0, 1, 0}}, 100, Planes{{1}}},
        {"change gain +6 dB",
         [](const AudioBufferPtr& b) { return ops::changeGain(b, 6, false); }, {{0.5f}}, 100, Planes{{sixDb}}},
        {"change gain with normalize ignores the gain",
         [](const AudioBufferPtr& b) { return ops::changeGain(b, -20, true); }, {{0.25f, -0.5f}}, 100,
         Planes{{0.5f, -1}}},
        {"stereo booster width 0 gives the mid",
         [](const AudioBufferPtr& b) { return ops::stereoBoost(b, 0); }, {{1, 0.2f}, {0, 0.4f}}, 100,
         Planes{{0.5f, 0.3f}, {0.5f, 0.3f}}},
        {"stereo booster width 1 changes nothing",
         [](const AudioBufferPtr& b) { return ops::stereoBoost(b, 1); }, {{1, 0.2f}, {0, 0.4f}}, 100,
         Planes{{1, 0.2f}, {0, 0.4f}}},
        {"stereo booster width 2 doubles the side",
         [](const AudioBufferPtr& b) { return ops::stereoBoost(b, 2); }, {{1}, {0}}, 100, Planes{{1.5f}, {-0.5f}}},
        {"stereo booster of mono", [](const AudioBufferPtr& b) { return ops::stereoBoost(b, 2); }, {{1}}, 100,
         std::nullopt},
        // 10 frames a second: trim 1 frame from the start and 2 from the end, fade in 3, fade out 2.
        {"fade & trim",
         [](const AudioBufferPtr& b) { return ops::fadeAndTrim(b, 0.1, 0.2, 0.3, 0.2); },
         {std::vector<float>(10, 1.0f)}, 10, Planes{{0, third, 2 * third, 1, 1, 0.5f, 0}}},
        {"fade & trim shortens a long fade to the length",
         [](const AudioBufferPtr& b) { return ops::fadeAndTrim(b, 0, 0, 10, 0); }, {{1, 1, 1}}, 10,
         Planes{{0, third, 2 * third}}},
        {"fade & trim past the end",
         [](const AudioBufferPtr& b) { return ops::fadeAndTrim(b, 5, 0, 0, 0); }, {{1, 1, 1}}, 10, std::nullopt},
        {"fade & trim that cuts everything",
         [](const AudioBufferPtr& b) { return ops::fadeAndTrim(b, 0.1, 0.2, 0, 0); }, {{1, 1, 1}}, 10, std::nullopt},
        {"fade & trim with a length that is not a number",
         [](const AudioBufferPtr& b) { return ops::fadeAndTrim(b, NAN, 0, 0, 0); }, {{1, 1, 1}}, 10, std::nullopt},
        {"place after silence with gain",
         [](const AudioBufferPtr& b) { return ops::placeInSilence(b, 0.2, 6); }, {{0.5f, 1}}, 10,
         Planes{{0, 0, sixDb, 2 * sixDb}}},
        {"place with a negative start adds no silence",
         [](const AudioBufferPtr& b) { return ops::placeInSilence(b, -1, 0); }, {{0.5f, 1}}, 10, Planes{{0.5f, 1}}},
        // 1000 frames a second: the last 5 frames fade out; butt-joined tiles of 4 frames.
        {"loop without crossfade",
         [](const AudioBufferPtr& b) { return ops::loopToLength(b, 0.01, 0); }, {{1, 2, 3, 4}}, 1000,
         Planes{{1, 2, 3, 4, 1, 1.6f, 1.8f, 1.6f, 0.2f, 0}}},
        // Crossfade of 2 frames: tiles at 0 and 2; the first tile's fade in is undone where its
        // weight is above 0 (frame 1), the final fade halves frame 2 and silences frame 3.
        {"loop with crossfade, length of the input",
         [](const AudioBufferPtr& b) { return ops::loopToLength(b, 0.004, 0.002); }, {{1, 2, 3, 4}}, 1000,
         Planes{{0, 2, 1.5f, 0}}},
        {"loop crossfade longer than half the input uses half",
         [](const AudioBufferPtr& b) { return ops::loopToLength(b, 0.001, 1.0); }, {{1, 2, 3, 4}}, 1000,
         Planes{{0, 2, 1.5f, 0}}},
        {"loop of one frame", [](const AudioBufferPtr& b) { return ops::loopToLength(b, 1, 0); }, {{1}}, 1000,
         std::nullopt},
        {"loop to no length", [](const AudioBufferPtr& b) { return ops::loopToLength(b, 0, 0); }, {{1, 2}}, 1000,
         std::nullopt},
        {"loop to an endless length",
         [](const AudioBufferPtr& b) { return ops::loopToLength(b, INFINITY, 0); }, {{1, 2}}, 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = makePlanes(c.input, c.rate);
        expectPlanes(c.process(input), c.expected);
        expectPlanes(input, c.input);  // the input is never changed
    }
}

TEST(BufferOperations, KeepTheFormatExceptMixToMono) {
    const auto stereo = makePlanes({{0.1f, 0.2f}, {0.3f, 0.4f}}, 48000);
    for (auto process : {ops::normalize, ops::reverse, ops::mirror, ops::autoCrop, ops::swapChannels}) {
        const auto result = process(stereo);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->format(), stereo->format());
    }
    EXPECT_EQ(ops::mixToMono(stereo)->format(), AudioFormat::mono(48000));
}

TEST(BufferOperations, NothingInGivesNothingOut) {
    for (auto process : {ops::normalize, ops::reverse, ops::reverseAndMix, ops::invert, ops::mixToMono, ops::mirror,
                         ops::doubleLength, ops::autoCrop})
        EXPECT_EQ(process(nullptr), nullptr);
}

TEST(BufferOperations, BuildersCaptureTheirSettings) {
    const auto gain = AudioOperation::changeGain(-6, false);
    EXPECT_EQ(gain.suffix, "G");
    EXPECT_EQ(gain.name, "Change Gain");
    EXPECT_FALSE(gain.requiresStereo);
    EXPECT_NEAR(gain.process(makePlanes({{1}}, 100))->channel(0)[0], std::pow(10.0f, -6.0f / 20.0f), 1e-6);

    const auto booster = AudioOperation::stereoBooster(0);
    EXPECT_EQ(booster.suffix, "SB");
    EXPECT_EQ(booster.name, "Stereo Booster");
    EXPECT_TRUE(booster.requiresStereo);
    EXPECT_FLOAT_EQ(booster.process(makePlanes({{1}, {0}}, 100))->channel(1)[0], 0.5f);
}

}  // namespace
}  // namespace tl
