#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/AnalysisSuite.h"
#include "mcp/MCPTool.h"
#include "support/TestSupport.h"
#include "SuiteSignals.h"

namespace suite = tl::AnalysisSuite;
using tl::test::addNoise;
using tl::test::sine;
using tl::test::TempFolder;

TEST(SuiteFFT, KeepsThePackedRealFFTPowerScale) {
    suite::FFT fft(1024);
    EXPECT_FLOAT_EQ(fft.window()[256], 0.8165f);
    EXPECT_FLOAT_EQ(fft.window()[512], 1.633f);

    // An impulse at the window's middle: X[k] = 1.633 · (−1)^k, so 4·|X|² everywhere and twice
    // that in bin 0, where DC and Nyquist share the slot.
    std::vector<float> impulse(1024, 0.0f);
    impulse[512] = 1;
    const auto flat = fft.powerSpectrum(impulse.data(), 1024, 0);
    const double each = 4 * 1.633 * 1.633;
    EXPECT_NEAR(flat[0], 2 * each, 1e-3);
    EXPECT_NEAR(flat[1], each, 1e-3);
    EXPECT_NEAR(flat[511], each, 1e-3);

    // A cosine on bin 64 with amplitude 1: X[64] = Σ w / 2 = 0.8165 · 1024 / 2; the Hann window
    // spreads it into its two neighbours at a quarter of the amplitude.
    std::vector<float> tone(1024);
    for (int i = 0; i < 1024; ++i) tone[size_t(i)] = float(std::cos(2 * M_PI * 64 * i / 1024));
    const auto power = fft.powerSpectrum(tone.data(), 1024, 0);
    const double peak = 0.8165 * 1024 / 2;
    EXPECT_NEAR(power[64] / (4 * peak * peak), 1, 1e-4);
    EXPECT_NEAR(power[65] / (4 * peak * peak / 4), 1, 1e-4);
    EXPECT_LT(power[70], 1e-3);

    // Fewer samples than the frame are zero-padded.
    EXPECT_NEAR(fft.powerSpectrum(impulse.data(), 600, 0)[1], each, 1e-3);
    EXPECT_EQ(fft.powerSpectrum(impulse.data(), 512, 0)[1], 0);
}

TEST(SuiteMedian, TakesTheMiddleOrTheMeanOfTheTwo) {
    EXPECT_EQ(suite::median({}), 0);
    EXPECT_EQ(suite::median({3, 1, 2}), 2);
    EXPECT_EQ(suite::median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(suite::rounded(0.25, 1), 0.3);
    EXPECT_EQ(suite::rounded(-0.25, 1), -0.3);
}

TEST(LevelWaves, SilenceOfFourSecondsIsOneWindow) {
    TempFolder folder;
    tl::test::writeMono(folder / "four.wav", std::vector<float>(176400, 0.0f));
    tl::test::writeMono(folder / "short.wav", std::vector<float>(176399, 0.0f));
    try {
        suite::levelWaves(folder / "short.wav", {}, {}, 1.5);
        ADD_FAILURE() << "a window under 4 s was measured";
    } catch (const tl::MCPToolError& error) {
        EXPECT_STREQ(error.what(), "level waves: the window is too short (under 4 s)");
    }

    const auto calm = suite::levelWaves(folder / "four.wav", {}, {}, 1.5);
    EXPECT_EQ(calm["waves"], nlohmann::json::array());
    EXPECT_EQ(calm["deepestDb"], 0);
    EXPECT_EQ(calm["deepestAt"], 0);
    EXPECT_EQ(calm["verdict"], "no waves: the deepest ripple is 0.0 dB at 0.0 s");
    EXPECT_EQ(calm.size(), 6u);

    // With no minimum every window is a wave: a flat ripple correlates equally at every lag, so
    // the first lag (0.3 s) is its period.
    const auto any = suite::levelWaves(folder / "four.wav", {}, {}, 0);
    ASSERT_EQ(any["waves"].size(), 1u);
    EXPECT_EQ(any["waves"][0], (nlohmann::json{{"start", 0.0}, {"end", 4.0}, {"depthDb", 0.0}, {"periodS", 0.3}}));
    EXPECT_EQ(any["verdict"], "0.0\u20134.0 s: 0.0 dB swinging every 0.3 s");
}

TEST(LevelWaves, FindsATremoloWithItsPeriod) {
    TempFolder folder;
    auto x = sine(44100 * 12, 440, 1.0);
    for (size_t i = 0; i < x.size(); ++i) x[i] *= float(0.5 + 0.3 * std::sin(2 * M_PI * 0.5 * double(i) / 44100));
    tl::test::writeMono(folder / "tremolo.wav", x);
    const auto report = suite::levelWaves(folder / "tremolo.wav", 1, {}, 1.5);
    ASSERT_EQ(report["waves"].size(), 1u) << report.dump();  // overlapping windows merge into one
    const auto& wave = report["waves"][0];
    EXPECT_EQ(wave["start"], 1.0);  // file time
    EXPECT_EQ(wave["end"], 11.0);   // windows start every 2 s; the one from 9 s would not fit
    EXPECT_NEAR(wave["periodS"].get<double>(), 2.0, 0.15);
    EXPECT_GT(wave["depthDb"].get<double>(), 6);
    EXPECT_EQ(report["verdict"], suite::waveText(wave));
    EXPECT_EQ(suite::waveText({}), "0.0\u20130.0 s: 0.0 dB swinging every 0.0 s");
}

namespace {

// A 1 kHz tone over a noise floor, silent over [gapStart, gapStart + gap).
std::vector<float> toneWithGap(size_t n, size_t gapStart, size_t gap) {
    auto x = sine(n, 1000, 0.5);
    std::fill(x.begin() + long(gapStart), x.begin() + long(std::min(n, gapStart + gap)), 0.0f);
    addNoise(x, 1e-3, 0, n);
    return x;
}

}  // namespace

TEST(TonalLines, FollowsAHeldTone) {
    TempFolder folder;
    tl::test::writeMono(folder / "tone.wav", toneWithGap(441000, 0, 0));
    const auto report = suite::tonalLines(folder / "tone.wav", {}, {}, 2, 12);
    ASSERT_EQ(report["count"], 1) << report.dump();
    const auto& line = report["lines"][0];
    EXPECT_EQ(line["hz"], suite::rounded(93 * 10.7666015625, 1));  // the bin nearest 1 kHz
    EXPECT_EQ(line["start"], 0);
    EXPECT_EQ(line["seconds"], 9.9);  // 427 frames of 1,024 samples
    EXPECT_GT(line["prominenceDb"].get<double>(), 40);
    EXPECT_EQ(report["verdict"], suite::lineText(line));
    EXPECT_EQ(report.size(), 6u);
}

TEST(TonalLines, ALineSurvivesThreeMissingFramesButNotFour) {
    TempFolder folder;
    const size_t gapStart = 215 * 1024;
    struct Case { size_t gap; size_t lines; };
    for (const Case c : {Case{4096 + 2 * 1024, 1}, Case{4096 + 3 * 1024, 2}}) {
        tl::test::writeMono(folder / "gap.wav", toneWithGap(441000, gapStart, c.gap));
        const auto report = suite::tonalLines(folder / "gap.wav", {}, {}, 2, 12);
        EXPECT_EQ(report["count"], c.lines) << c.gap << " " << report.dump();
    }
}

TEST(TonalLines, NoiseAndShortWindowsHoldNoLine) {
    TempFolder folder;
    std::vector<float> noise(44100 * 3, 0.0f);
    addNoise(noise, 0.1, 0, noise.size());
    tl::test::writeMono(folder / "noise.wav", noise);
    const auto report = suite::tonalLines(folder / "noise.wav", {}, {}, 2, 12);
    EXPECT_EQ(report["count"], 0);
    EXPECT_EQ(report["lines"], nlohmann::json::array());
    EXPECT_EQ(report["verdict"], "no partial holds for 2.0 s or more");
    // Under 4,096 samples there is no frame at all.
    tl::test::writeMono(folder / "short.wav", sine(4000, 1000, 0.5));
    EXPECT_EQ(suite::tonalLines(folder / "short.wav", {}, {}, 0.5, 12)["verdict"], "no partial holds for 0.5 s or more");
}
