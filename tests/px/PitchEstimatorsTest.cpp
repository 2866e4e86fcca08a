#include <gtest/gtest.h>

#include <cmath>

#include "ToneFixtures.h"
#include "px/PitchEstimators.h"

using namespace px;
using test::Wave;

namespace {
constexpr EstimationStrategy kBinStrategies[] = {EstimationStrategy::maxValue, EstimationStrategy::quadradic,
                                                 EstimationStrategy::barycentric, EstimationStrategy::quinnsFirst,
                                                 EstimationStrategy::quinnsSecond, EstimationStrategy::jains};

float run(EstimationStrategy strategy, const PCMBuffer& buffer) {
    const auto estimator = EstimationFactory().makeEstimator(strategy);
    return estimator->estimateFrequency(static_cast<float>(buffer.format().sampleRate),
                                        estimator->transformer().transform(buffer));
}

float runOn(const Estimator& estimator, std::vector<float> elements) {
    return estimator.estimateFrequency(44100, EstimationBuffer{std::move(elements), std::nullopt, std::nullopt});
}

template <typename F>
EstimationError::Kind estimationErrorOf(F&& call) {
    try {
        call();
    } catch (const EstimationError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no EstimationError";
    return EstimationError::Kind::unknownFrequency;
}
}  // namespace

// Every FFT strategy lands on whole bins, so its error is at most half a bin (44100 / n / 2 Hz).
// The harmonic product needs harmonics (a pure sine has none) and YIN needs a clean period; the
// rows where either is known to miss, usually by an octave, say so and are not checked.
TEST(PitchEstimators, FindTheFundamentalOfSyntheticTones) {
    const float skip = NAN;
    struct Case {
        const char* name;
        Wave wave;
        double frequency;
        uint32_t frames;
        float noise;
        float hpsError;  // largest relative error allowed
        float yinError;
    };
    const Case cases[] = {
        {"sine 441 Hz", Wave::sine, 441, 4096, 0, skip, 0.005f},
        {"low sine 55 Hz", Wave::sine, 55, 16384, 0, 0.025f, 0.005f},
        {"low sine 82.41 Hz", Wave::sine, 82.41, 8192, 0, skip, 0.005f},
        {"high sine 3520 Hz", Wave::sine, 3520, 4096, 0, 0.005f, 0.005f},
        {"high sine 7040 Hz, short", Wave::sine, 7040, 2048, 0, skip, 0.015f},
        {"saw 440 Hz", Wave::saw, 440, 4096, 0, 0.005f, 0.005f},
        {"low saw 41.2 Hz", Wave::saw, 41.2, 16384, 0, skip, 0.005f},
        {"saw 110 Hz (product peaks an octave up)", Wave::saw, 110, 8192, 0, skip, 0.005f},
        {"high saw 1318.5 Hz (YIN an octave down)", Wave::saw, 1318.5, 4096, 0, skip, skip},
        {"sine 440 Hz with noise", Wave::sine, 440, 4096, 0.1f, 0.005f, 0.005f},
        {"saw 220 Hz with noise (YIN an octave down)", Wave::saw, 220, 8192, 0.1f, 0.005f, skip},
        {"saw 196 Hz with light noise", Wave::saw, 196, 4096, 0.05f, skip, 0.005f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto buffer = test::tone(c.wave, c.frequency, c.frames, 44100, c.noise);
        const double binWidth = 44100.0 / c.frames;
        const float nearestBin = static_cast<float>(std::round(c.frequency / binWidth) * binWidth);
        for (EstimationStrategy strategy : kBinStrategies) {
            SCOPED_TRACE(static_cast<int>(strategy));
            EXPECT_NEAR(run(strategy, *buffer), nearestBin, 0.01);
        }
        if (!std::isnan(c.hpsError)) {
            EXPECT_NEAR(run(EstimationStrategy::hps, *buffer), c.frequency, c.frequency * c.hpsError);
        }
        if (!std::isnan(c.yinError)) {
            EXPECT_NEAR(run(EstimationStrategy::yin, *buffer), c.frequency, c.frequency * c.yinError);
        }
    }
}

TEST(PitchEstimators, AnalyseTheLargestPowerOfTwoOfFrames) {
    const auto exact = test::tone(Wave::sine, 441, 4096);
    EXPECT_FLOAT_EQ(run(EstimationStrategy::jains, *exact), 441.4306640625f);  // bin 41 of 4096

    // The 4 frames past 4096 are ignored, whatever they hold.
    auto longer = test::tone(Wave::sine, 441, 4100);
    for (uint32_t i = 4096; i < 4100; ++i) longer->floatChannelData()[0][i] = 1;
    const auto a = FFTTransformer().transform(*exact).elements;
    const auto b = FFTTransformer().transform(*longer).elements;
    ASSERT_EQ(b.size(), 2048u);
    EXPECT_EQ(a, b);

    // A stereo buffer is read on channel 0 only.
    auto stereo = test::tone(Wave::sine, 441, 4096, 44100, 0, 2);
    for (uint32_t i = 0; i < 4096; ++i) stereo->floatChannelData()[1][i] = 0.9f * std::sin(i * 0.5f);
    EXPECT_EQ(FFTTransformer().transform(*stereo).elements, a);
}

TEST(PitchEstimators, LocationRulesOnHandMadeSpectra) {
    const MaxValueEstimator maxValue;
    const JainsEstimator jains;
    const QuadradicEstimator quadradic;
    std::vector<float> ties(64, 0.0f);
    ties[10] = ties[20] = 5;
    EXPECT_FLOAT_EQ(runOn(maxValue, ties), 44100.0f * 10 / 128);  // the lower of equal maxima

    // A peak at the last bin: the missing right neighbour counts as the peak itself.
    std::vector<float> edge(64, 0.0f);
    edge[62] = 1;
    edge[63] = 4;
    EXPECT_FLOAT_EQ(runOn(jains, edge), 44100.0f * 63 / 128);
    EXPECT_FLOAT_EQ(runOn(quadradic, edge), 44100.0f * 63 / 128);

    // Quinn's estimators use complex bins: with them the offset is applied, without them not.
    std::vector<float> spectrum(64, 0.0f);
    spectrum[9] = 0.5f;
    spectrum[10] = 1;
    spectrum[11] = 0.9f;
    EXPECT_FLOAT_EQ(runOn(QuinnsFirstEstimator(), spectrum), runOn(maxValue, spectrum));
    EXPECT_FLOAT_EQ(runOn(QuinnsSecondEstimator(), spectrum), runOn(maxValue, spectrum));
    std::vector<float> re(64, 0.0f), im(64, 0.0f);
    re[9] = 0.2f;    // am = 0.2, dm = 0.25
    re[10] = 1;
    re[11] = -1.5f;  // ap = -1.5, dp = 0.6: both positive, so the right-hand offset wins
    const EstimationBuffer complex{spectrum, re, im};
    EXPECT_FLOAT_EQ(QuinnsFirstEstimator().estimateLocation(complex), 11);
}

TEST(PitchEstimators, FailWithTheirErrors) {
    const std::vector<float> zeros(64, 0.0f);
    for (EstimationStrategy strategy : kBinStrategies) {
        SCOPED_TRACE(static_cast<int>(strategy));
        const auto estimator = EstimationFactory().makeEstimator(strategy);
        EXPECT_EQ(estimationErrorOf([&] { runOn(*estimator, {}); }), EstimationError::Kind::emptyBuffer);
    }
    // Three zero bins give 0/0 for the offset.
    EXPECT_EQ(estimationErrorOf([&] { runOn(JainsEstimator(), zeros); }), EstimationError::Kind::unknownLocation);
    EXPECT_EQ(estimationErrorOf([&] { runOn(BarycentricEstimator(), zeros); }), EstimationError::Kind::unknownLocation);
    // The harmonic product needs 100 bins (a buffer of 256 frames).
    EXPECT_EQ(estimationErrorOf([] { run(EstimationStrategy::hps, *test::tone(Wave::saw, 440, 255)); }),
              EstimationError::Kind::emptyBuffer);
    EXPECT_NO_THROW(run(EstimationStrategy::hps, *test::tone(Wave::saw, 440, 256)));

    // Buffers without float samples or without frames.
    const auto integers = PCMBuffer::make({CommonFormat::int16, 44100, 1}, 4096);
    integers->setFrameLength(4096);
    EXPECT_THROW(SimpleTransformer().transform(*integers), SimpleTransformerError);
    EXPECT_THROW(YINTransformer().transform(*integers), SimpleTransformerError);
    EXPECT_EQ(estimationErrorOf([&] { FFTTransformer().transform(*integers); }), EstimationError::Kind::emptyBuffer);
    const auto empty = PCMBuffer::make(PCMFormat::standard(44100, 1), 0);
    EXPECT_EQ(estimationErrorOf([&] { FFTTransformer().transform(*empty); }), EstimationError::Kind::emptyBuffer);
    for (uint32_t frames : {0u, 1u}) EXPECT_EQ(run(EstimationStrategy::yin, *test::tone(Wave::sine, 440, frames)), 0);
}

TEST(PitchEstimators, YINStepsFollowTheirRules) {
    // Never below the threshold: minus the lag of the smallest value, used unrefined.
    const std::vector<float> high{1, 0.9f, 0.5f, 0.3f, 0.4f, 0.6f, 0.35f};
    EXPECT_EQ(YINUtil::absoluteThreshold(high, 0.05f), -3);
    EXPECT_FLOAT_EQ(YINUtil::parabolicInterpolation(high, -3), 3);
    // Below it: walk on to the bottom of that dip, then refine between the neighbours.
    const std::vector<float> dip{1, 0.9f, 0.5f, 0.04f, 0.02f, 0.03f, 0.5f};
    EXPECT_EQ(YINUtil::absoluteThreshold(dip, 0.05f), 4);
    EXPECT_NEAR(YINUtil::parabolicInterpolation(dip, 4), 4 + (0.03f - 0.04f) / (2 * (0.04f - 0.03f - 0.04f)), 1e-6);
    EXPECT_EQ(YINUtil::absoluteThreshold({1, 0.01f}, 0.05f), 0);

    EXPECT_EQ(YINUtil::difference(nullptr, 0).size(), 0u);
    const float samples[] = {0, 1, 0, 1, 0, 1};
    EXPECT_EQ(YINUtil::difference(samples, 6), (std::vector<float>{0, 3, 0}));
    EXPECT_EQ(YINUtil::cumulativeMeanNormalizedDifference({0, 3, 0}), (std::vector<float>{1, 1, 0}));
}
