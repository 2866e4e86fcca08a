#include <gtest/gtest.h>

#include <cmath>

#include "analysis/beats/VDSPBeatDetector.h"

using tl::VDSPBeatDetector;

namespace {

// Sixteen-point frames at 1600 Hz: bins are 100 Hz wide, so the flux band is bins 1…7.
VDSPBeatDetector smallFrames(bool logCompression) {
    VDSPBeatDetector::Configuration config;
    config.fftSize = 16;
    config.hopSize = 16;
    config.logCompression = logCompression;
    return VDSPBeatDetector(config);
}

// A curve with a unit onset every `period` frames from `first`.
std::vector<float> pulses(int frames, int period, int first = 0) {
    std::vector<float> c(size_t(frames), 0.f);
    for (int k = first; k < frames; k += period) c[size_t(k)] = 1.f;
    return c;
}

}  // namespace

// The onset thresholds are tuned on the packed real FFT's scale (power = 4·|X|²) with the
// normalised Hann window 0.8165·(1 − cos 2πi/N). A silent frame followed by a known one gives a
// flux that can be worked out by hand from the transform of that frame.
TEST(OnsetCurve, KeepsThePackedFFTScaleOnAnImpulseAndASine) {
    const double w4 = 0.8165;  // the window at i = 4 of 16: 0.8165 · (1 − cos π/2)
    std::vector<float> impulse(32, 0.f);
    impulse[16 + 4] = 1.f;  // |X[k]| = w4 in every bin
    // A cosine on bin 3: the window spreads it to X[3] = 8·0.8165 and X[2] = X[4] = −4·0.8165.
    std::vector<float> cosine(32, 0.f);
    double cosineEnergy = 0;
    for (int j = 0; j < 16; ++j) {
        cosine[size_t(16 + j)] = float(std::cos(2 * M_PI * 3 * j / 16));
        const double s = 0.8165 * (1 - std::cos(2 * M_PI * j / 16)) * cosine[size_t(16 + j)];
        cosineEnergy += s * s;
    }
    const double x3 = 8 * 0.8165, x2 = 4 * 0.8165;
    struct Case { const char* name; const std::vector<float>& x; bool log; double flux; double energy; };
    const Case cases[] = {
        {"impulse, log", impulse, true, 7 * std::log(1 + 4 * w4 * w4 / 16), w4 * w4},
        {"impulse, linear", impulse, false, 7 * 4 * w4 * w4, w4 * w4},
        {"cosine, log", cosine, true, std::log(1 + 4 * x3 * x3 / 16) + 2 * std::log(1 + 4 * x2 * x2 / 16), cosineEnergy},
        {"cosine, linear", cosine, false, 4 * x3 * x3 + 2 * 4 * x2 * x2, cosineEnergy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> raw = smallFrames(c.log).onsetCurve(c.x, 1600);
        ASSERT_EQ(raw.size(), 2u);
        EXPECT_EQ(raw[0], 0.f);
        const double expected = c.flux + 0.35 * std::log(1 + c.energy);
        EXPECT_NEAR(raw[1], expected, 1e-4 * expected);
    }
    EXPECT_TRUE(smallFrames(true).onsetCurve(std::vector<float>(15, 1.f), 1600).empty());
    EXPECT_TRUE(smallFrames(true).onsetCurve(std::vector<float>(31, 1.f), 1600).empty());
}

TEST(OnsetConditioning, AveragesOverTheFramesThatExistAndFlattensAConstantCurve) {
    const std::vector<float> ramp{1, 2, 3, 4, 5};
    struct Case { int width; std::vector<float> expected; };
    const Case cases[] = {{1, ramp}, {2, {1.5f, 2, 3, 4, 4.5f}}, {3, {1.5f, 2, 3, 4, 4.5f}}, {4, {2, 2.5f, 3, 3.5f, 4}}};
    for (const auto& c : cases) EXPECT_EQ(VDSPBeatDetector::boxAverage(ramp, c.width), c.expected) << c.width;

    const std::vector<float> flat = VDSPBeatDetector::conditionOnsets(std::vector<float>(300, 2.5f), 86.1328125);
    for (float v : flat) EXPECT_EQ(v, 0.f);
    EXPECT_TRUE(VDSPBeatDetector::conditionOnsets({}, 86.1328125).empty());

    // Pulses survive detrending, scaled to unit root mean square, and nothing is negative.
    const std::vector<float> c = VDSPBeatDetector::conditionOnsets(pulses(600, 43), 86.1328125);
    ASSERT_EQ(c.size(), 600u);
    EXPECT_GT(c[43], c[43 + 21]);
    for (float v : c) EXPECT_GE(v, 0.f);
}

TEST(TempoCandidates, FindThePulsePeriodWithinTheLagRangeOfTheBPMLimits) {
    const double fr = 44100.0 / 512;  // 86.1328125 frames per second: lags 25…87
    const std::vector<float> c = VDSPBeatDetector::conditionOnsets(pulses(2000, 43, 5), fr);
    VDSPBeatDetector detector;
    const auto candidates = detector.tempoCandidates(c, fr);
    ASSERT_EQ(candidates.size(), 6u);
    EXPECT_EQ(candidates[0].periodFrames, 43);
    EXPECT_NEAR(candidates[0].bpm, 60 * fr / 43, 1e-9);
    for (const auto& t : candidates) {
        EXPECT_GE(t.periodFrames, 25);
        EXPECT_LE(t.periodFrames, 87);
        EXPECT_LE(t.score, candidates[0].score);
    }
    for (int count : {0, -3}) {
        VDSPBeatDetector::Configuration config;
        config.tempoCandidateCount = count;
        EXPECT_EQ(VDSPBeatDetector(config).tempoCandidates(c, fr).size(), 1u) << count;
    }
    // 26 frames leave the lag range 25…25 empty.
    EXPECT_TRUE(detector.tempoCandidates(std::vector<float>(26, 1.f), fr).empty());
}

TEST(BeatTracking, FollowsThePulsesAndEndsAtTheBestScore) {
    VDSPBeatDetector detector;
    const auto [beats, score] = detector.trackBeats(pulses(100, 10, 3), 10);
    EXPECT_EQ(beats, (std::vector<int>{3, 13, 23, 33, 43, 53, 63, 73, 83, 93}));
    EXPECT_NEAR(score, 10.0, 1e-9);
    // The chain ends at the highest cumulative score, not at the last frame.
    std::vector<float> early = pulses(100, 10, 0);
    for (int k = 50; k < 100; ++k) early[size_t(k)] = 0;
    EXPECT_EQ(detector.trackBeats(early, 10).first.back(), 40);
    EXPECT_TRUE(detector.trackBeats({}, 10).first.empty());
}

TEST(BeatTracking, SnapsToStrongerNeighboursAndFillsOnlyLongGaps) {
    VDSPBeatDetector detector;  // refine window 2 frames
    const std::vector<float> c{0, 1, 1, 0, 0, 3, 0, 0, 0, 0};
    struct Case { int frame; int snapped; };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 5}, {7, 5}, {8, 8}, {0, 1}};
    for (const auto& s : cases) EXPECT_EQ(detector.snapToStrongestOnset(s.frame, c), s.snapped) << s.frame;
    EXPECT_EQ(detector.snapBeats({3, 4, 7, 8}, c), (std::vector<int>{5, 8}));

    const std::vector<float> silent(100, 0.f);
    EXPECT_EQ(detector.fillBeatGaps({0, 15}, silent, 10), (std::vector<int>{0, 15}));
    EXPECT_EQ(detector.fillBeatGaps({0, 16}, silent, 10), (std::vector<int>{0, 10, 16}));
    EXPECT_EQ(detector.fillBeatGaps({0, 40}, silent, 10), (std::vector<int>{0, 10, 20, 30, 40}));
    EXPECT_EQ(detector.fillBeatGaps({7}, silent, 10), (std::vector<int>{7}));
}
