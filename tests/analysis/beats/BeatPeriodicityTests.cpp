#include <gtest/gtest.h>

#include <cmath>

#include "analysis/beats/VDSPBeatDetector.h"

using tl::VDSPBeatDetector;

namespace {

constexpr double kFramesPerSecond = 44100.0 / 512;

// Unit onsets at a tempo, on the nearest frame, starting `first` frames in.
std::vector<float> beatCurve(double bpm, double seconds, double first = 0) {
    std::vector<float> c(size_t(seconds * kFramesPerSecond), 0.f);
    const double period = 60 * kFramesPerSecond / bpm;
    for (double k = first; std::lround(k) < long(c.size()); k += period) c[size_t(std::lround(k))] = 1.f;
    return c;
}

}  // namespace

TEST(PhaseHistogram, MeasuresContrastAgainstAnEvenSpread) {
    float bins[64];
    struct Case { const char* name; std::vector<float> curve; float peak; double phase; double contrast; };
    std::vector<float> even(640, 1.f), three(640, 0.f), zero(640, 0.f);
    for (int k = 0; k < 640; ++k)
        if (k % 64 >= 10 && k % 64 <= 12) three[size_t(k)] = 1.f;
    const Case cases[] = {
        {"even spread", even, 30, 0.5 / 64, 1.0},
        {"three neighbouring bins", three, 30, 11.5 / 64, 64.0 / 3},
        {"all zero", zero, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto h = VDSPBeatDetector::phaseHistogram(c.curve, 0, 640, 64, bins);
        EXPECT_FLOAT_EQ(h.peak, c.peak);
        EXPECT_NEAR(h.phase, c.phase, 1e-9);
        EXPECT_NEAR(h.contrast, c.contrast, 1e-6);
    }
    // Only the frames start … start + count − 1 count, each at its phase in the whole curve.
    const auto part = VDSPBeatDetector::phaseHistogram(three, 64, 64, 64, bins);
    EXPECT_FLOAT_EQ(part.peak, 3);
    EXPECT_NEAR(part.phase, 11.5 / 64, 1e-9);
}

TEST(BarFit, MovesTheTempoToWholeBarsOnlyForShortLoopsInRange) {
    VDSPBeatDetector detector;
    const std::vector<float> loop = beatCurve(120, 4);  // two bars of 4/4 at 120 BPM
    const auto fitted = detector.barFitTempo(loop, kFramesPerSecond, 4, 119);
    ASSERT_TRUE(fitted);
    EXPECT_DOUBLE_EQ(*fitted, 120);

    EXPECT_FALSE(detector.barFitTempo(loop, kFramesPerSecond, 1.4, 119));
    EXPECT_FALSE(detector.barFitTempo(beatCurve(120, 61), kFramesPerSecond, 61, 119));
    VDSPBeatDetector::Configuration fast;
    fast.minBPM = 250;
    fast.maxBPM = 300;
    EXPECT_FALSE(VDSPBeatDetector(fast).barFitTempo(loop, kFramesPerSecond, 4, 119));
}

TEST(BarFit, KeepsTheWholeBarTempoOfALongLoopTrackedOneLagStepOff) {
    // 24 bars at 100 BPM with quieter off-beat eighths. The tracked tempo comes from a whole-frame
    // lag (52 frames, 99.38 BPM), 0.15 of a bar off over the loop; the fit must still land on the
    // loop's own 100 BPM and not on the 16-bar reading at 2/3 of it.
    struct Case { double bpm; int bars; double tracked; };
    for (const Case& c : {Case{100, 24, 60 * kFramesPerSecond / 52}, Case{128, 24, 60 * kFramesPerSecond / 40},
                          Case{160, 24, 60 * kFramesPerSecond / 32}}) {
        SCOPED_TRACE(c.bpm);
        const double seconds = c.bars * 240 / c.bpm;
        std::vector<float> loop = beatCurve(c.bpm, seconds);
        const std::vector<float> offBeats = beatCurve(c.bpm, seconds, 30 * kFramesPerSecond / c.bpm);
        for (size_t k = 0; k < loop.size(); ++k) loop[k] += 0.5f * offBeats[k];
        const auto fitted = VDSPBeatDetector().barFitTempo(loop, kFramesPerSecond, seconds, c.tracked);
        ASSERT_TRUE(fitted);
        EXPECT_NEAR(*fitted, c.bpm, 1e-9);
    }
}

TEST(SteadyGrid, FindsTheTempoAndPhaseOfARegularPulse) {
    // Searched over the DJ range: over 60…200 the period of 200 BPM stacks the pulses into one
    // phase just as well, and the search takes the faster of equal peaks.
    const std::vector<float> pulse = beatCurve(100, 30, 20);
    const auto fit = VDSPBeatDetector::findSteadyGrid(pulse, kFramesPerSecond, 78, 155.99);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->tempo, 100, 0.2);
    EXPECT_NEAR(fit->period, 60 * kFramesPerSecond / fit->tempo, 1e-9);
    EXPECT_GE(fit->phaseOffset, 0);
    EXPECT_LT(fit->phaseOffset, fit->period);
    const double fromFirstPulse = std::fmod(20 - fit->phaseOffset + fit->period, fit->period);
    EXPECT_LT(std::min(fromFirstPulse, fit->period - fromFirstPulse), 1.0);
    EXPECT_GT(fit->contrast, 4);

    EXPECT_FALSE(VDSPBeatDetector::findSteadyGrid(std::vector<float>(3000, 0.f), kFramesPerSecond, 60, 200));
    // Eight seconds of curve (689 frames) is not enough.
    EXPECT_FALSE(VDSPBeatDetector::findSteadyGrid(beatCurve(100, 8), kFramesPerSecond, 60, 200));
}

TEST(PeakAmplitude, LooksFrom30msBeforeTo60msAfter) {
    std::vector<float> x(1000, 0.f);
    x[69] = -0.9f;  // 31 ms before t = 0.1 at 1 kHz
    x[70] = 0.3f;
    x[159] = -0.5f;
    x[160] = 0.8f;  // 60 ms after: outside
    EXPECT_FLOAT_EQ(VDSPBeatDetector::peakAmplitude(x, 0.1, 1000), 0.5f);
    EXPECT_FLOAT_EQ(VDSPBeatDetector::peakAmplitude(x, 0.099, 1000), 0.9f);
    EXPECT_EQ(VDSPBeatDetector::peakAmplitude(x, 5, 1000), 0.f);
}
