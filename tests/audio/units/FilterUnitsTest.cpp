#include <gtest/gtest.h>

#include "audio/units/Filters.h"
#include "audio/units/ParametricEQ.h"
#include "UnitTestSignals.h"

namespace tl {
namespace {

using test::toneGainDb;
constexpr double kRate = 48000;

TEST(ParametricEQ, ParametricBandGivesItsGainAtItsCentre) {
    struct Case { float frequency, octaves, gainDb; };
    const Case cases[] = {{1000, 1, 6}, {100, 0.5f, -12}, {8000, 2, 12}, {50, 1, 3}, {15000, 0.2f, -24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz " << c.gainDb << " dB");
        ParametricEQ eq(1);
        eq.prepare(kRate, 1, 512);
        eq.setBand(0, ParametricEQ::FilterType::parametric, c.frequency, c.octaves, c.gainDb, false);
        EXPECT_NEAR(toneGainDb(eq, c.frequency, kRate), c.gainDb, 0.1);
        // Far from the band the signal passes unchanged.
        const double far = c.frequency > 1000 ? c.frequency / 16 : c.frequency * 16;
        EXPECT_NEAR(toneGainDb(eq, far, kRate), 0, 0.5);
    }
}

TEST(ParametricEQ, ShelvesAndPassTypesShapeTheResponse) {
    using T = ParametricEQ::FilterType;
    struct Probe { double frequency, lowDb, highDb; };  // the gain there lies in [lowDb, highDb]
    struct Case { const char* name; T type; float frequency, octaves, gainDb; std::vector<Probe> probes; };
    const Case cases[] = {
        {"low shelf", T::lowShelf, 200, 1, 9, {{20, 8.8, 9.2}, {200, 4.4, 4.6}, {10000, -0.1, 0.1}}},
        {"high shelf", T::highShelf, 4000, 1, -6, {{20000, -6.3, -5.7}, {4000, -3.1, -2.9}, {100, -0.1, 0.1}}},
        // A narrow resonant shelf dips below 0 dB above its corner before settling.
        {"resonant low shelf", T::resonantLowShelf, 200, 0.3f, 9, {{20, 8.8, 9.2}, {400, -6, -0.5}, {10000, -0.1, 0.1}}},
        {"low pass", T::lowPass, 1000, 1, 0, {{100, -0.1, 0.1}, {1000, -3.11, -2.91}, {8000, -40, -34}}},
        {"high pass", T::highPass, 1000, 1, 0, {{10000, -0.1, 0.1}, {1000, -3.11, -2.91}, {125, -40, -34}}},
        {"band stop", T::bandStop, 1000, 1, 0, {{1000, -400, -40}, {100, -0.2, 0}, {10000, -0.2, 0}}},
        {"band pass", T::bandPass, 1000, 1, 0, {{1000, -0.1, 0.1}, {100, -40, -15}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParametricEQ eq(1);
        eq.prepare(kRate, 1, 512);
        eq.setBand(0, c.type, c.frequency, c.octaves, c.gainDb, false);
        for (const auto& p : c.probes) {
            const double db = toneGainDb(eq, p.frequency, kRate);
            EXPECT_GE(db, p.lowDb) << p.frequency << " Hz";
            EXPECT_LE(db, p.highDb) << p.frequency << " Hz";
        }
    }
}

TEST(ParametricEQ, BandsAddUpAndBypassAndGlobalGainApply) {
    ParametricEQ eq(3);
    eq.prepare(kRate, 2, 512);
    eq.setBand(0, ParametricEQ::FilterType::parametric, 100, 1, 6, false);
    eq.setBand(1, ParametricEQ::FilterType::parametric, 1000, 1, -6, false);
    eq.setBand(2, ParametricEQ::FilterType::parametric, 1000, 1, -6, true);  // bypassed
    EXPECT_NEAR(toneGainDb(eq, 1000, kRate), -6, 0.15);
    EXPECT_NEAR(toneGainDb(eq, 100, kRate), 6, 0.15);
    ASSERT_TRUE(eq.setParameter("globalGain", -10));
    EXPECT_NEAR(toneGainDb(eq, 1000, kRate), -16, 0.15);
    ASSERT_TRUE(eq.setParameter("bypass2", 0));
    EXPECT_NEAR(toneGainDb(eq, 1000, kRate), -22, 0.15);
}

TEST(PassFilters, ResonanceIsTheGainAtTheCutoff) {
    using Kind = ResonantPassFilter::Kind;
    struct Case { Kind kind; float resonance; double passband, stopband; };
    const Case cases[] = {
        {Kind::lowPass, 0, 100, 8000},
        {Kind::lowPass, 12, 100, 8000},
        {Kind::lowPass, -6, 100, 8000},
        {Kind::highPass, 0, 10000, 125},
        {Kind::highPass, 20, 10000, 125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == Kind::lowPass ? "low" : "high") << " pass, " << c.resonance << " dB");
        ResonantPassFilter filter(c.kind);
        filter.prepare(kRate, 1, 512);
        ASSERT_TRUE(filter.setParameter("cutoffFrequency", 1000));
        ASSERT_TRUE(filter.setParameter("resonance", c.resonance));
        EXPECT_NEAR(toneGainDb(filter, 1000, kRate), c.resonance, 0.1);
        EXPECT_NEAR(toneGainDb(filter, c.passband, kRate), 0, 0.2);
        // Three octaves out, a second-order slope is about 36 dB down.
        EXPECT_LT(toneGainDb(filter, c.stopband, kRate), -30);
    }
}

TEST(PassFilters, BandPassCentreAndBandEdges) {
    BandPassFilter filter;
    filter.prepare(kRate, 1, 512);
    ASSERT_TRUE(filter.setParameter("centerFrequency", 2000));
    ASSERT_TRUE(filter.setParameter("bandwidth", 1200));  // one octave
    EXPECT_NEAR(toneGainDb(filter, 2000, kRate), 0, 0.1);
    EXPECT_NEAR(toneGainDb(filter, 2000 / std::sqrt(2.0), kRate), -3.01, 0.2);
    EXPECT_NEAR(toneGainDb(filter, 2000 * std::sqrt(2.0), kRate), -3.01, 0.2);
    EXPECT_LT(toneGainDb(filter, 250, kRate), -15);
}

TEST(PassFilters, CutoffRangeFollowsTheSampleRate) {
    ResonantPassFilter filter(ResonantPassFilter::Kind::lowPass);
    filter.prepare(22050, 1, 512);
    ASSERT_TRUE(filter.setParameter("cutoffFrequency", 20000));
    EXPECT_FLOAT_EQ(filter.parameter("cutoffFrequency"), 11025);
    EXPECT_FLOAT_EQ(filter.parameters()[0].maxValue, 11025);
    // A cutoff at Nyquist still gives a stable filter that passes the band.
    EXPECT_NEAR(toneGainDb(filter, 1000, 22050), 0, 0.2);
}

}  // namespace
}  // namespace tl
