// The auditory band model on signals whose answer can be checked by hand: sines land in the band
// around their frequency, the band filters have unit gain at their centres, and the group masking
// cases (one group, a silent group, a short group, a quiet part under a loud rest, the strongest
// of two maskers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "audio/processing/EarMeter.h"

namespace tl {
namespace {

std::vector<float> sine(double frequency, double rate, size_t count, float amplitude = 1) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    return out;
}

double rms(const std::vector<float>& x, size_t from) {
    double s = 0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

size_t nearestBand(double frequency) {
    const auto& centres = EarMeter::centreFrequencies();
    size_t best = 0;
    for (size_t b = 1; b < centres.size(); ++b)
        if (std::fabs(centres[b] - frequency) < std::fabs(centres[best] - frequency)) best = b;
    return best;
}

TEST(BandModel, ResamplesTo16kHz) {
    const auto same = sine(440, 16000, 1000);
    EXPECT_EQ(resampledTo16k(same, 16000), same);

    const auto fromCd = resampledTo16k(sine(1000, 44100, 44100), 44100);
    ASSERT_EQ(fromCd.size(), 16000u);
    EXPECT_NEAR(rms(fromCd, 1000), 0.7071, 0.01);  // 1 kHz passes the 7 kHz low-pass
    // A 12 kHz tone is above the cutoff and would alias to 4 kHz: the low-pass takes it down.
    EXPECT_LT(rms(resampledTo16k(sine(12000, 44100, 44100), 44100), 1000), 0.1);

    // From a low rate nothing is filtered, the signal is only interpolated.
    const auto up = resampledTo16k(sine(500, 8000, 800), 8000);
    ASSERT_EQ(up.size(), 1600u);
    EXPECT_NEAR(rms(up, 100), 0.7071, 0.02);
    EXPECT_TRUE(resampledTo16k({0.5f}, 44100).empty());
}

TEST(BandModel, SpacesFortyBandsOnTheErbRateScale) {
    const auto& centres = EarMeter::centreFrequencies();
    ASSERT_EQ(centres.size(), 40u);
    EXPECT_NEAR(centres.front(), 50, 1e-9);
    EXPECT_NEAR(centres.back(), 7000, 1e-6);
    // Equal steps of ERB rate: E(f) = 21.4 log10(0.00437 f + 1).
    auto erbRate = [](double f) { return 21.4 * std::log10(0.00437 * f + 1); };
    const double step = (erbRate(7000) - erbRate(50)) / 39;
    for (size_t b = 1; b < centres.size(); ++b) EXPECT_NEAR(erbRate(centres[b]) - erbRate(centres[b - 1]), step, 1e-9);
    for (double f : EarMeter::erbSpace(3, 100, 100)) EXPECT_NEAR(f, 100, 1e-9);
}

TEST(BandModel, BandFiltersHaveUnitGainAtTheirCentres) {
    for (size_t b : {0u, 10u, 25u, 39u}) {
        const auto& band = EarMeter::filterBank()[b];
        SCOPED_TRACE(band.cf);
        const auto out = band.filter(sine(band.cf, 16000, 8000));
        EXPECT_NEAR(rms(out, 4000), 0.7071, 0.005);
        // An octave and a half away the band passes little.
        EXPECT_LT(rms(band.filter(sine(band.cf * 2.8, 16000, 8000)), 4000), 0.1);
    }
}

TEST(BandModel, ASineLandsInTheBandAroundItsFrequency) {
    for (double frequency : {200.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(frequency);
        const auto tone = sine(frequency, 16000, 3200);
        size_t loudest = 0;
        double loudestEnergy = 0;
        for (size_t b = 0; b < 40; ++b) {
            const auto energies = EarMeter::bandEnergies(tone, EarMeter::filterBank()[b], 20);
            ASSERT_EQ(energies.size(), 20u);
            if (energies[15] > loudestEnergy) loudestEnergy = energies[15], loudest = b;
        }
        EXPECT_LE(std::abs(int(loudest) - int(nearestBand(frequency))), 1);
    }
    // Silence sits at the floor.
    const auto quiet = EarMeter::bandEnergies(std::vector<float>(1600, 0.0f), EarMeter::filterBank()[5], 10);
    for (double e : quiet) EXPECT_EQ(e, 1e-12);
}

TEST(BandModel, OneGroupIsHeardWhole) {
    const auto result = EarMeter::groupMasking({{"part", sine(1000, 16000, 16000, 0.3f)}});
    EXPECT_EQ(result.frameCount, 100);
    ASSERT_EQ(result.groups.size(), 1u);
    const auto& part = result.groups[0];
    EXPECT_EQ(part.name, "part");
    EXPECT_GT(part.alone, 0);
    EXPECT_EQ(part.maskedFraction, 0);
    EXPECT_EQ(part.share, 1);
    EXPECT_FALSE(part.maskedMostBy);
    EXPECT_EQ(part.maskedMostByGain, 0);
    EXPECT_TRUE(part.maskedBands.empty());
    EXPECT_EQ(part.partialOverTime.size(), 100u);
    ASSERT_EQ(result.mixLoudness.size(), 40u);
    EXPECT_EQ(result.mixLoudness[0].size(), 100u);
}

TEST(BandModel, AShortGroupEmptiesTheAnalysis) {
    const auto result = EarMeter::groupMasking({{"part", sine(1000, 16000, 16000)}, {"rest", std::vector<float>(159)}});
    EXPECT_EQ(result.frameCount, 0);
    EXPECT_TRUE(result.groups.empty());
    EXPECT_TRUE(result.mixLoudness.empty());
}

TEST(BandModel, ASilentGroupHasNothingToMask) {
    const auto result =
        EarMeter::groupMasking({{"part", std::vector<float>(8000, 0.0f)}, {"rest", sine(1000, 16000, 8000)}});
    ASSERT_EQ(result.groups.size(), 2u);
    const auto& part = result.groups[0];
    EXPECT_NEAR(part.alone, 0, 1e-12);
    EXPECT_EQ(part.maskedFraction, 0);
    EXPECT_EQ(part.maskedMostByGain, 0);
    EXPECT_TRUE(part.maskedBands.empty());
    // The floor energy of the silent group still lifts the quietest bands of the mix a little.
    EXPECT_NEAR(result.groups[1].share, 1, 0.01);
}

TEST(BandModel, AQuietPartUnderALoudRestIsMaskedWhereTheyMeet) {
    const size_t n = 16000;
    const auto part = sine(1000, 16000, n, 0.05f);
    const auto rest = sine(1000 * 1.02, 16000, n, 0.8f);
    const auto result = EarMeter::groupMasking({{"part", part}, {"rest", rest}});
    ASSERT_EQ(result.groups.size(), 2u);
    const auto& p = result.groups[0];
    const auto& r = result.groups[1];
    EXPECT_GT(p.maskedFraction, 0.5);
    EXPECT_LT(r.maskedFraction, p.maskedFraction);
    EXPECT_EQ(p.maskedMostBy, "rest");
    EXPECT_GT(p.maskedMostByGain, 0);
    EXPECT_NEAR(p.share + r.share, 1, 1e-9);
    EXPECT_LT(p.share, r.share);
    ASSERT_FALSE(p.maskedBands.empty());
    EXPECT_LE(p.maskedBands.size(), 3u);
    EXPECT_NEAR(p.maskedBands[0], std::round(EarMeter::centreFrequencies()[nearestBand(1000)]), 300);
    for (double hz : p.maskedBands) EXPECT_EQ(hz, std::round(hz));
    // A steady signal: the 90th percentile is close to the mean.
    EXPECT_NEAR(p.transientPartial, p.partial, 0.2 * p.partial + 1e-9);
}

TEST(BandModel, TheMaskerIsTheGroupWhoseRemovalHelpsMost) {
    const size_t n = 8000;
    const auto result = EarMeter::groupMasking({{"part", sine(1000, 16000, n, 0.05f)},
                                                {"far", sine(5000, 16000, n, 0.8f)},
                                                {"near", sine(1050, 16000, n, 0.8f)}});
    ASSERT_EQ(result.groups.size(), 3u);
    EXPECT_EQ(result.groups[0].maskedMostBy, "near");
    double shares = 0;
    for (const auto& g : result.groups) shares += g.share;
    EXPECT_NEAR(shares, 1, 1e-9);
}

}  // namespace
}  // namespace tl
