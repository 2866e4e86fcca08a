#include <gtest/gtest.h>

#include "UnitTestSignals.h"
#include "audio/units/DynamicsProcessor.h"

namespace tl {
namespace {

constexpr double kRate = 48000;

// Output level in dB of a steady 1 kHz tone at `levelDb` (peak), after the envelope settled.
double steadyOutputDb(DynamicsProcessor& unit, double levelDb) {
    const auto amplitude = static_cast<float>(std::pow(10.0, levelDb / 20));
    test::Planes planes{test::sine(1000, kRate, 48000, amplitude), test::sine(1000, kRate, 48000, amplitude)};
    unit.reset();
    test::render(unit, planes);
    return 20 * std::log10(test::toneAmplitude(planes[1], 1000, kRate, 24000, 48000));
}

TEST(DynamicsProcessor, ReducesGainAboveTheThresholdTowardsThresholdPlusHeadRoom) {
    struct Case { float threshold, headRoom; double inputDb; };
    const Case cases[] = {{-20, 5, -30}, {-20, 5, -18}, {-20, 5, -10}, {-20, 5, 0}, {-10, 1, 0}, {-30, 20, -6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", head room " << c.headRoom << ", in " << c.inputDb);
        DynamicsProcessor unit;
        unit.prepare(kRate, 2, 512);
        unit.setParameter("threshold", c.threshold);
        unit.setParameter("headRoom", c.headRoom);
        unit.setParameter("releaseTime", 0.3f);  // smooth over the tone's period
        const double over = c.inputDb - c.threshold;
        const double expected =
            over <= 0 ? c.inputDb : c.threshold + c.headRoom * (1 - std::exp(-over / c.headRoom));
        // The peak envelope of a tone sits a little under its true peak (attack against release).
        EXPECT_NEAR(steadyOutputDb(unit, c.inputDb), expected, 0.2);
    }
}

TEST(DynamicsProcessor, ExpandsBelowTheExpansionThresholdAndAppliesMasterGain) {
    DynamicsProcessor unit;
    unit.prepare(kRate, 2, 512);
    unit.setParameter("releaseTime", 0.3f);
    unit.setParameter("expansionThreshold", -40);
    unit.setParameter("expansionRatio", 3);
    EXPECT_NEAR(steadyOutputDb(unit, -50), -50 - 10 * 2, 0.4);  // 10 dB under, ratio 3: 20 dB more
    EXPECT_NEAR(steadyOutputDb(unit, -35), -35, 0.1);
    unit.setParameter("masterGain", 6);
    EXPECT_NEAR(steadyOutputDb(unit, -35), -29, 0.1);
}

TEST(DynamicsProcessor, AttackAndReleaseTimesShapeTheGainChange) {
    DynamicsProcessor unit;
    unit.prepare(kRate, 1, 512);
    unit.setParameter("threshold", -30);
    unit.setParameter("headRoom", 0.1f);
    unit.setParameter("attackTime", 0.01f);
    unit.setParameter("releaseTime", 0.05f);
    // A level step from silence to 0 dB (a square-ish DC), then back to a quiet level.
    test::Planes planes{std::vector<float>(48000, 0.0f)};
    for (size_t i = 0; i < 24000; ++i) planes[0][i] = 1.0f;
    for (size_t i = 24000; i < 48000; ++i) planes[0][i] = 0.01f;  // -40 dB
    test::render(unit, planes);
    const auto gainDb = [&](size_t i) { return 20 * std::log10(std::abs(planes[0][i]) / std::abs(i < 24000 ? 1.0f : 0.01f)); };
    EXPECT_GT(gainDb(10), -3);              // the attack has barely begun
    EXPECT_LT(gainDb(48 * 30), -25);        // 3 attack time constants later, well down
    EXPECT_NEAR(gainDb(23999), -29.9, 0.2); // settled at threshold + head room
    EXPECT_LT(gainDb(24000 + 480), -15);    // 10 ms into the release it is still held down
    EXPECT_NEAR(gainDb(47999), 0, 0.1);     // ten release time constants later, back to unity
}

TEST(DynamicsProcessor, BlockSizeDoesNotChangeTheGain) {
    // Loud, quiet and silent stretches so that compression, expansion and the floor all act; the
    // gain of a block is worked out frame by frame or many frames at once, alike to the bit.
    auto rendered = [](uint32_t block) {
        DynamicsProcessor unit;
        unit.prepare(kRate, 2, 4096);
        unit.setParameter("expansionThreshold", -50);
        unit.setParameter("attackTime", 0.0005f);
        test::Planes planes{test::noise(24000, 0.9f, 3), test::noise(24000, 0.9f, 4)};
        for (auto& plane : planes)
            for (size_t i = 8000; i < 24000; ++i) plane[i] *= i < 16000 ? 0.001f : 0.0f;
        test::render(unit, planes, block);
        return planes;
    };
    const auto reference = rendered(1);
    for (uint32_t block : {5u, 512u, 4096u}) EXPECT_EQ(rendered(block), reference) << block << " frames a block";
}

}  // namespace
}  // namespace tl
