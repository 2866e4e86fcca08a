#include <gtest/gtest.h>

#include <set>

#include "UnitTestSignals.h"
#include "audio/units/DistortionUnit.h"

namespace tl {
namespace {

constexpr double kRate = 48000;

// A unit with every stage off but the one a test turns on: no comb, decimation or ring mix, a
// linear shaper at 0 dB, fully wet.
std::unique_ptr<DistortionUnit> plainUnit() {
    auto unit = std::make_unique<DistortionUnit>();
    unit->prepare(kRate, 1, 512);
    for (const char* id : {"delayMix", "decimationMix", "ringModMix", "polynomialMix"}) unit->setParameter(id, 0);
    unit->setParameter("preGain", 0);
    unit->setParameter("wetDryMix", 100);
    return unit;
}

TEST(DistortionUnit, OffersTwentyTwoCharactersThatEachChangeTheSound) {
    DistortionUnit unit;
    unit.prepare(kRate, 2, 512);
    const auto presets = unit.factoryPresets();
    ASSERT_EQ(presets.size(), 22u);
    EXPECT_EQ(presets[0].name, "Drums Bit Brush");
    EXPECT_EQ(presets[5].name, "Multi-Decimated 1");
    EXPECT_EQ(presets[21].name, "Speech Waves");
    std::set<std::vector<float>> outputs;
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(preset.number, static_cast<int>(&preset - presets.data()));
        ASSERT_TRUE(unit.loadFactoryPreset(preset.number));
        unit.reset();
        test::Planes planes{test::sine(220, kRate, 24000, 0.5f), test::sine(220, kRate, 24000, 0.5f)};
        const auto input = planes[0];
        test::render(unit, planes);
        float peak = 0;
        for (float v : planes[0]) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::abs(v));
        }
        EXPECT_LT(peak, 1.5f);
        EXPECT_GT(test::rms(planes[0], 0, 24000), 0.01);
        outputs.insert(planes[0]);
    }
    EXPECT_EQ(outputs.size(), 22u);
    EXPECT_FALSE(unit.loadFactoryPreset(22));
}

TEST(DistortionUnit, EachStageDoesWhatItsParametersSay) {
    // Pre-gain into the soft clipper: a small signal comes out at that gain.
    {
        auto unit = plainUnit();
        unit->setParameter("preGain", -12);
        EXPECT_NEAR(test::toneGainDb(*unit, 440, kRate), -12, 0.3);
    }
    // Decimation holds samples: 50 % holds each for four frames; rounding leaves few levels.
    {
        auto unit = plainUnit();
        unit->setParameter("decimation", 50);
        unit->setParameter("rounding", 100);
        unit->setParameter("decimationMix", 100);
        test::Planes planes{test::sine(100, kRate, 4800, 0.5f)};
        test::render(*unit, planes);
        std::set<float> levels(planes[0].begin(), planes[0].end());
        EXPECT_LE(levels.size(), 8u);
        size_t changes = 0;
        for (size_t i = 1; i < planes[0].size(); ++i) changes += planes[0][i] != planes[0][i - 1];
        EXPECT_LE(changes, planes[0].size() / 4);
    }
    // Ring modulation moves a 200 Hz tone to 800 and 1200 Hz.
    {
        auto unit = plainUnit();
        unit->setParameter("ringModFreq1", 1000);
        unit->setParameter("ringModFreq2", 1000);
        unit->setParameter("ringModMix", 100);
        unit->setParameter("preGain", -20);  // stay in the clipper's linear region
        test::Planes planes{test::sine(200, kRate, 48000, 1.0f)};
        test::render(*unit, planes);
        EXPECT_LT(test::toneAmplitude(planes[0], 200, kRate, 0, 48000), 0.001);
        EXPECT_NEAR(test::toneAmplitude(planes[0], 800, kRate, 0, 48000), 0.05, 0.003);
        EXPECT_NEAR(test::toneAmplitude(planes[0], 1200, kRate, 0, 48000), 0.05, 0.003);
    }
    // The comb repeats: an impulse comes back after the delay, `decay` repeats take it 60 dB down.
    {
        auto unit = plainUnit();
        unit->setParameter("delay", 10);
        unit->setParameter("decay", 3);
        unit->setParameter("delayMix", 100);
        unit->setParameter("preGain", -20);
        test::Planes planes{std::vector<float>(2000, 0.0f)};
        planes[0][0] = 1.0f;
        test::render(*unit, planes);
        EXPECT_NEAR(planes[0][480] / 0.1f, 1.0f, 0.01f);
        EXPECT_NEAR(planes[0][960] / planes[0][480], 0.1f, 0.002f);
        EXPECT_NEAR(planes[0][1440] / planes[0][960], 0.1f, 0.002f);
    }
    // Dry mix passes the input untouched.
    {
        DistortionUnit unit;
        unit.prepare(kRate, 1, 512);
        unit.loadFactoryPreset(16);
        unit.setParameter("wetDryMix", 0);
        test::Planes planes{test::sine(440, kRate, 4800, 0.5f)};
        const auto input = planes[0];
        test::render(unit, planes);
        EXPECT_EQ(planes[0], input);
    }
}

}  // namespace
}  // namespace tl
