#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "SuiteSignals.h"
#include "analysis/AudioDescriptors.h"
#include "mcp/MCPTool.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::AudioDescriptors;

namespace {

std::string failureOf(const fs::path& file) {
    try {
        AudioDescriptors::compute(file);
    } catch (const tl::MCPToolError& e) {
        return e.what();
    }
    return "described";
}

std::vector<float> whiteNoise(size_t n, float amplitude) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> x(n);
    for (auto& s : x) s = uniform(random);
    return x;
}

}  // namespace

TEST(AudioDescriptors, RefusesSoundsWithoutOneWholeFrameAndSilence) {
    tl::test::TempFolder folder;
    struct Case { const char* name; std::vector<float> samples; const char* sentence; };
    const Case cases[] = {
        {"1024 samples", tl::test::sine(1024, 1000, 0.5), "too short to describe"},
        // Past the length floor but without one frame of 4096: no spectral value can be made, and
        // calling a loud sound "silent" would be false.
        {"1025 samples", tl::test::sine(1025, 1000, 0.5), "too short to describe"},
        {"4095 samples", tl::test::sine(4095, 1000, 0.5), "too short to describe"},
        {"one whole frame", tl::test::sine(4096, 1000, 0.5), "described"},
        {"digital silence", std::vector<float>(10000, 0.0f), "silent file"},
        {"empty file", {}, "too short to describe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / (std::string(c.name) + ".wav");
        tl::test::writeMono(file, c.samples);
        EXPECT_EQ(failureOf(file), c.sentence);
    }
    EXPECT_THROW(AudioDescriptors::compute(folder / "missing.wav"), tl::Error);
}

TEST(AudioDescriptors, ASineIsPeakyTonalAndMidBright) {
    tl::test::TempFolder folder;
    tl::test::writeMono(folder / "sine.wav", tl::test::sine(44100 * 2, 1000, 0.5));
    const AudioDescriptors d = AudioDescriptors::compute(folder / "sine.wav");
    EXPECT_DOUBLE_EQ(d.durationSeconds, 2.0);
    EXPECT_DOUBLE_EQ(d.peakDb, -6.0);
    EXPECT_DOUBLE_EQ(d.rmsDb, -9.0);
    EXPECT_DOUBLE_EQ(d.crestDb, 3.0);
    EXPECT_NEAR(d.brightness, 50, 1.5);
    EXPECT_GT(d.harmonicity, 95);
    EXPECT_LT(d.noisiness, 2);
    EXPECT_FALSE(d.bpm || d.key || d.keyConfidence);
}

TEST(AudioDescriptors, NoiseIsNoisyAndBrightAndOnlyTheFirstTwoMinutesCount) {
    tl::test::TempFolder folder;
    tl::test::writeMono(folder / "noise.wav", whiteNoise(44100, 0.5f));
    const AudioDescriptors noise = AudioDescriptors::compute(folder / "noise.wav");
    EXPECT_GT(noise.noisiness, 50);
    EXPECT_GT(noise.brightness, 90);
    EXPECT_LT(noise.harmonicity, 10);

    // Three minutes at 22.05 kHz: the first two are read and converted to 44.1 kHz; the last
    // minute is loud, so a level past two minutes would show in the peak.
    std::vector<float> quiet = tl::test::sine(22050 * 120, 500, 0.1, 22050);
    quiet.resize(22050 * 180, 0.9f);
    tl::test::writeWav(folder / "long.wav", {quiet}, 22050);
    const AudioDescriptors head = AudioDescriptors::compute(folder / "long.wav");
    EXPECT_DOUBLE_EQ(head.durationSeconds, 120.0);
    EXPECT_NEAR(head.peakDb, -20.0, 0.2);
}

TEST(AudioDescriptors, JsonFormLeavesAbsentFieldsOutAndNeedsTheMeasuredOnes) {
    AudioDescriptors d{2.5, -6, -9, 3, 50, 1, 99, std::nullopt, std::nullopt, std::nullopt};
    nlohmann::json j = d;
    EXPECT_EQ(j.size(), 7u);
    EXPECT_EQ(j.get<AudioDescriptors>(), d);

    d.bpm = 120;
    d.key = "A minor";
    d.keyConfidence = 0.75;
    j = d;
    EXPECT_EQ(j["key"], "A minor");
    EXPECT_EQ(j.get<AudioDescriptors>(), d);

    j.erase("harmonicity");
    EXPECT_THROW(j.get<AudioDescriptors>(), tl::Error);
    j = d;
    j["peakDb"] = "loud";
    EXPECT_THROW(j.get<AudioDescriptors>(), tl::Error);
}
