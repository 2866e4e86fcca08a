#include <gtest/gtest.h>

#include "UnitTestSignals.h"
#include "audio/units/TimePitchUnit.h"
#include "audio/units/VarispeedUnit.h"

namespace tl {
namespace {

constexpr double kRate = 48000;

// First and last frame where the signal is clearly sounding.
std::pair<size_t, size_t> soundingSpan(const std::vector<float>& s, float threshold = 0.1f) {
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > threshold) {
            first = std::min(first, i);
            last = i;
        }
    return {first, last};
}

struct RateCase {
    float rate, cents;
    double expectedDuration, expectedFrequency;  // for one second of 440 Hz in
};

TEST(VarispeedUnit, RateChangesDurationAndPitchTogether) {
    const RateCase cases[] = {{2, 0, 0.5, 880}, {0.5f, 0, 2, 220}, {1, 0, 1, 440}, {0, 700, 1 / 1.4983, 659.26},
                              {4, 0, 0.25, 1760}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", cents " << c.cents);
        VarispeedUnit unit;
        unit.prepare(kRate, 2, 512);
        ASSERT_TRUE(c.rate > 0 ? unit.setParameter("rate", c.rate) : unit.setParameter("cents", c.cents));
        test::SignalPull input({test::sine(440, kRate, 48000, 0.5f)});
        const auto out = test::renderRate(unit, input, 2, static_cast<size_t>(2.5 * kRate));
        const auto [first, last] = soundingSpan(out[0]);
        EXPECT_LT(first / kRate, 0.0005);
        EXPECT_NEAR((last - first) / kRate, c.expectedDuration, 0.002);
        const size_t mid = (first + last) / 2, quarter = (last - first) / 4;
        EXPECT_NEAR(test::zeroCrossingFrequency(out[1], kRate, mid - quarter, mid + quarter), c.expectedFrequency,
                    c.expectedFrequency * 0.0005);
        // The level is kept.
        EXPECT_NEAR(test::toneAmplitude(out[0], c.expectedFrequency, kRate, mid - quarter, mid + quarter), 0.5, 0.005);
    }
}

TEST(VarispeedUnit, RateAndCentsAreOneSettingAndInputIsPulledAtTheRate) {
    VarispeedUnit unit;
    unit.prepare(kRate, 1, 256);
    ASSERT_TRUE(unit.setParameter("cents", 1200));
    EXPECT_FLOAT_EQ(unit.parameter("rate"), 2);
    ASSERT_TRUE(unit.setParameter("rate", 0.5f));
    EXPECT_FLOAT_EQ(unit.parameter("cents"), -1200);
    ASSERT_TRUE(unit.setParameter("rate", 9));  // clamped to the unit's range
    EXPECT_FLOAT_EQ(unit.parameter("rate"), 4);
    EXPECT_FLOAT_EQ(unit.parameter("cents"), 2400);

    // At unity rate the input comes through untouched.
    ASSERT_TRUE(unit.setParameter("rate", 1));
    const auto noise = test::noise(100000, 0.5f);
    test::SignalPull same({noise});
    const auto copy = test::renderRate(unit, same, 1, 5000);
    EXPECT_TRUE(std::equal(copy[0].begin(), copy[0].end(), noise.begin()));

    unit.reset();
    ASSERT_TRUE(unit.setParameter("rate", 1.5f));
    test::SignalPull input({noise});
    test::renderRate(unit, input, 1, 30000, 700);  // blocks larger than prepared are split
    EXPECT_DOUBLE_EQ(unit.inputPosition(), 45000);
    // It reads only as far ahead as its kernel needs.
    EXPECT_LT(input.pulled(), 45000u + 64);
}

TEST(VarispeedUnit, SpeedingUpDoesNotFoldHighFrequenciesBack) {
    VarispeedUnit unit;
    unit.prepare(kRate, 1, 512);
    unit.setParameter("rate", 4);
    // 8 kHz at four times the speed would be 32 kHz: above Nyquist, it must vanish, not alias to 16 kHz.
    test::SignalPull input({test::sine(8000, kRate, 4 * 48000, 0.5f)});
    const auto out = test::renderRate(unit, input, 1, 48000);
    EXPECT_LT(test::rms(out[0], 1000, 47000), 0.5 * 1e-4);
}

TEST(TimePitchUnit, PitchAndRateAreIndependent) {
    const RateCase cases[] = {{1, 1200, 1, 880}, {1, -700, 1, 293.66}, {2, 0, 0.5, 440}, {0.5f, 0, 2, 440},
                              {1.5f, 1200, 1 / 1.5, 880}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", cents " << c.cents);
        TimePitchUnit unit;
        unit.prepare(kRate, 2, 512);
        ASSERT_TRUE(unit.setParameter("rate", c.rate));
        ASSERT_TRUE(unit.setParameter("pitch", c.cents));
        unit.reset();
        test::SignalPull input({test::sine(440, kRate, 48000, 0.5f)});
        const auto out = test::renderRate(unit, input, 2, static_cast<size_t>(2.6 * kRate));
        const auto [first, last] = soundingSpan(out[0]);
        // The stretcher's own delay is compensated: the sound starts and ends where it should.
        EXPECT_LT(first / kRate, 0.002);
        EXPECT_NEAR((last - first) / kRate, c.expectedDuration, 0.01);
        const size_t mid = (first + last) / 2, quarter = (last - first) / 4;
        EXPECT_NEAR(test::zeroCrossingFrequency(out[1], kRate, mid - quarter, mid + quarter), c.expectedFrequency,
                    c.expectedFrequency * 0.001);
    }
}

TEST(TimePitchUnit, RangesAreTheUnitsOwn) {
    TimePitchUnit unit;
    const auto parameters = unit.parameters();
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(parameters[0].address, 0u);
    EXPECT_EQ(parameters[1].address, 1u);
    EXPECT_EQ(parameters[2].address, 4u);
    EXPECT_FLOAT_EQ(unit.parameter("overlap"), 8);
    // Time Stretch asks for 0.02; the stretcher goes no slower than 1/32.
    ASSERT_TRUE(unit.setParameter("rate", 0.02f));
    EXPECT_FLOAT_EQ(unit.parameter("rate"), 1.0f / 32);
    ASSERT_TRUE(unit.setParameter("pitch", -3000));
    EXPECT_FLOAT_EQ(unit.parameter("pitch"), -2400);
}

}  // namespace
}  // namespace tl
