#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

// Parts overlapping as a long render runs them: the front of block N+1 before the back of
// block N. With blocks of uneven length, the parameters changed between two fronts and a block
// left alone by bypass, the sound must be that of process() block by block, to the bit.
TEST(ReverbUnit, PartsRunAheadOfEachOtherSoundAsProcessDoes) {
    constexpr uint32_t kMaxBlock = 1024;
    const uint32_t lengths[] = {1024, 333, 1024, 1, 700, 1024, 64, 1024, 1000, 1024, 512, 77};
    constexpr size_t kBlocks = sizeof(lengths) / sizeof(lengths[0]);
    // Before block k: 3 changes the mix and the room, 6 bypasses, 7 ends the bypass.
    auto change = [](ReverbUnit& reverb, size_t block) {
        if (block == 3) {
            reverb.setParameter("wetDryMix", 35);
            EXPECT_TRUE(reverb.loadFactoryPreset(ReverbUnit::plate));
        }
        if (block == 6) reverb.setBypass(true);
        if (block == 7) reverb.setBypass(false);
    };
    for (uint32_t channels : {1u, 2u}) {
        SCOPED_TRACE("channels " + std::to_string(channels));
        test::Planes input;
        for (uint32_t c = 0; c < channels; ++c) input.push_back(test::noise(16000, 0.5f, 11 + c));
        auto expected = input;
        auto parted = input;
        ReverbUnit serial, pipelined;
        for (ReverbUnit* reverb : {&serial, &pipelined}) {
            reverb->prepare(kRate, channels, kMaxBlock);
            EXPECT_TRUE(reverb->loadFactoryPreset(ReverbUnit::mediumHall));
        }
        ASSERT_EQ(pipelined.partCount(), 2u);
        std::vector<size_t> starts{0};
        for (uint32_t length : lengths) starts.push_back(starts.back() + length);
        auto planesAt = [&](test::Planes& planes, size_t block) {
            std::vector<float*> pointers;
            for (auto& plane : planes) pointers.push_back(plane.data() + starts[block]);
            return pointers;
        };
        for (size_t k = 0; k < kBlocks; ++k) {
            change(serial, k);
            serial.process(planesAt(expected, k).data(), channels, lengths[k]);
        }
        for (size_t k = 0; k <= kBlocks; ++k) {
            if (k < kBlocks) {
                change(pipelined, k);
                pipelined.processPart(0, planesAt(parted, k).data(), channels, lengths[k]);
            }
            if (k > 0) pipelined.processPart(1, planesAt(parted, k - 1).data(), channels, lengths[k - 1]);
        }
        for (uint32_t c = 0; c < channels; ++c) {
            const auto end = expected[c].begin() + static_cast<std::ptrdiff_t>(starts.back());
            EXPECT_TRUE(std::equal(expected[c].begin(), end, parted[c].begin())) << "channel " << c;
            EXPECT_FALSE(std::equal(expected[c].begin(), end, input[c].begin()));
        }
    }
}

}  // namespace
}  // namespace tl
