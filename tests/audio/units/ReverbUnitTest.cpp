#include <gtest/gtest.h>

#include "UnitTestSignals.h"
#include "audio/units/ReverbUnit.h"

namespace tl {
namespace {

constexpr double kRate = 48000;

std::vector<float> impulseResponse(ReverbUnit& reverb, double seconds) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    test::Planes planes(2, std::vector<float>(frames, 0.0f));
    planes[0][0] = planes[1][0] = 1.0f;
    test::render(reverb, planes);
    std::vector<float> mono(frames);
    for (size_t i = 0; i < frames; ++i) mono[i] = 0.5f * (planes[0][i] + planes[1][i]);
    return mono;
}

std::unique_ptr<ReverbUnit> wetRoom(int preset) {
    auto reverb = std::make_unique<ReverbUnit>();
    reverb->prepare(kRate, 2, 512);
    EXPECT_TRUE(reverb->loadFactoryPreset(preset));
    reverb->setParameter("wetDryMix", 100);
    return reverb;
}

TEST(ReverbUnit, OffersTheThirteenRoomsByNumber) {
    ReverbUnit reverb;
    const auto presets = reverb.factoryPresets();
    const char* names[] = {"Small Room", "Medium Room", "Large Room", "Medium Hall", "Large Hall",
                           "Plate", "Medium Chamber", "Large Chamber", "Cathedral", "Large Room 2",
                           "Medium Hall 2", "Medium Hall 3", "Large Hall 2"};
    ASSERT_EQ(presets.size(), 13u);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(presets[i].number, i);
        EXPECT_EQ(presets[i].name, names[i]);
    }
    EXPECT_FALSE(reverb.loadFactoryPreset(13));
    EXPECT_FALSE(reverb.loadFactoryPreset(-1));
    EXPECT_EQ(reverb.currentPreset(), -1);
}

TEST(ReverbUnit, EachRoomRingsForItsOwnDecayTime) {
    // Measured decay follows the room's decay parameters, and the rooms order from small room
    // to cathedral.
    std::vector<double> measured;
    for (int preset : {0, 1, 2, 3, 4, 12, 8}) {
        SCOPED_TRACE(preset);
        auto room = wetRoom(preset);
        ReverbUnit& reverb = *room;
        const double low = reverb.parameter("decayTimeAt0Hz"), high = reverb.parameter("decayTimeAtNyquist");
        const double t = test::decayTimeSeconds(impulseResponse(reverb, 2.5 * low + 0.5), kRate);
        EXPECT_GT(t, 0.6 * high);
        EXPECT_LT(t, 1.2 * low);
        if (!measured.empty()) {
            EXPECT_GT(t, measured.back());
        }
        measured.push_back(t);
    }
}

TEST(ReverbUnit, EveryRoomIsDistinctAndOfSimilarLoudness) {
    std::vector<std::vector<float>> responses;
    for (int preset = 0; preset < 13; ++preset) {
        SCOPED_TRACE(preset);
        auto room = wetRoom(preset);
        ReverbUnit& reverb = *room;
        test::Planes planes{test::noise(96000, 0.5f, 3), test::noise(96000, 0.5f, 3)};  // a centred source
        test::render(reverb, planes);
        const double inDb = 20 * std::log10(0.5 / std::sqrt(3.0));
        const double outDb = 20 * std::log10(test::rms(planes[0], 48000, 96000));
        EXPECT_NEAR(outDb - inDb, -6.5, 2.5);
        // A wide image: the two sides of the late field are nearly uncorrelated.
        double lr = 0, ll = 0, rr = 0;
        for (size_t i = 48000; i < 96000; ++i) {
            lr += planes[0][i] * planes[1][i];
            ll += planes[0][i] * planes[0][i];
            rr += planes[1][i] * planes[1][i];
        }
        EXPECT_LT(std::abs(lr / std::sqrt(ll * rr)), 0.2);
        responses.push_back(impulseResponse(reverb, 0.3));
    }
    for (size_t a = 0; a < responses.size(); ++a)
        for (size_t b = a + 1; b < responses.size(); ++b) EXPECT_NE(responses[a], responses[b]) << a << " " << b;
}

TEST(ReverbUnit, StaysStableOverThirtySecondsOfNoise) {
    for (int preset : {ReverbUnit::cathedral, ReverbUnit::plate}) {
        SCOPED_TRACE(preset);
        auto room = wetRoom(preset);
        ReverbUnit& reverb = *room;
        reverb.setParameter("decayTimeAt0Hz", 20);
        reverb.setParameter("decayTimeAtNyquist", 20);
        reverb.setParameter("gain", 20);
        test::Planes planes{test::noise(30 * 48000, 0.5f, 5), test::noise(30 * 48000, 0.5f, 6)};
        test::render(reverb, planes);
        double early = test::rms(planes[0], 5 * 48000, 10 * 48000), late = test::rms(planes[0], 25 * 48000, 30 * 48000);
        for (const auto& plane : planes)
            for (float v : plane) ASSERT_TRUE(std::isfinite(v));
        EXPECT_LT(late, early * 1.5);
        // And it dies away once the input stops.
        test::Planes silence(2, std::vector<float>(48000 * 2, 0.0f));
        reverb.setParameter("decayTimeAt0Hz", 0.5f);
        reverb.setParameter("decayTimeAtNyquist", 0.5f);
        test::render(reverb, silence);
        EXPECT_LT(test::rms(silence[0], 96000 - 4800, 96000), 1e-4);
    }
}

TEST(ReverbUnit, DryMixPassesTheInputAndWetMixRemovesIt) {
    auto room = wetRoom(ReverbUnit::mediumHall);
    ReverbUnit& reverb = *room;
    reverb.setParameter("wetDryMix", 0);
    test::Planes planes{test::sine(440, kRate, 4800, 0.5f), test::sine(440, kRate, 4800, 0.5f)};
    const auto input = planes[0];
    test::render(reverb, planes);
    EXPECT_EQ(planes[0], input);
    // Fully wet, the direct sound is gone: nothing comes out before the first reflection.
    reverb.setParameter("wetDryMix", 100);
    reverb.reset();
    const auto response = impulseResponse(reverb, 0.1);
    EXPECT_EQ(response[0], 0.0f);
    EXPECT_GT(reverb.tailSeconds(), 1.9);
}

}  // namespace
}  // namespace tl
