#include "px/PXCommonDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "px/PXSliceMarkers.h"

using namespace px;

namespace {

using Samples = std::vector<float>;

void expectSamples(const Samples& actual, const Samples& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "at " << i;
}

PXSliceMarkers markersAt(std::initializer_list<uint32_t> frames)
{
    PXSliceMarkers markers;
    for (uint32_t frame : frames) {
        auto marker = PXSliceMarker::marker();
        marker->setMarkerPosition(frame);
        markers.addSlice(marker);
    }
    return markers;
}

}  // namespace

TEST(CommonDSP, NormalizeDCRemovesTheMeanAndScalesThePeak)
{
    struct Case { const char* name; Samples in; bool minus3dB; Samples expected; };
    const float r = 0.70710678f;
    const Case cases[] = {
        {"full scale", {0.2f, 0.4f, 0.6f}, false, {-1.0f, 0.0f, 1.0f}},
        {"minus 3 dB", {0.2f, 0.4f, 0.6f}, true, {-r, 0.0f, r}},
        {"constant leaves zeros", {0.5f, 0.5f, 0.5f}, false, {0.0f, 0.0f, 0.0f}},
        {"wholly above 1.0", {1.2f, 1.4f, 1.6f}, false, {-1.0f, 0.0f, 1.0f}},
        {"wholly below -1.0", {-3.0f, -2.5f, -2.0f}, false, {-1.0f, 0.0f, 1.0f}},
        {"empty", {}, false, {}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        PXCommonDSP::normalizeDC(c.in, c.minus3dB);
        expectSamples(c.in, c.expected);
    }
}

TEST(CommonDSP, NormalizedOffsetSineHasUnitPeakAndSineRMS)
{
    // Four whole periods of 48 samples: the sine peaks exactly on a sample.
    Samples sine(192);
    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = 0.3f + 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * static_cast<double>(n) / 48));
    PXCommonDSP::normalizeDC(sine, false);
    double peak = 0, squares = 0, sum = 0;
    for (float s : sine) {
        peak = std::max(peak, std::fabs(double{s}));
        squares += double{s} * s;
        sum += s;
    }
    EXPECT_NEAR(peak, 1.0, 1e-6);
    EXPECT_NEAR(std::sqrt(squares / sine.size()), 1 / std::numbers::sqrt2, 1e-6);
    EXPECT_NEAR(sum / sine.size(), 0.0, 1e-6);
}

TEST(CommonDSP, GainAndSilence)
{
    Samples s{1.0f, -0.5f, 0.25f};
    PXCommonDSP::changeGain(s, 0.5f);
    expectSamples(s, {0.5f, -0.25f, 0.125f});
    PXCommonDSP::silence(std::span<float>(s).first(2));
    expectSamples(s, {0.0f, 0.0f, 0.125f});
}

TEST(CommonDSP, LinearFades)
{
    struct Case { const char* name; bool fadeIn; uint32_t start, end; bool stereo; Samples expected; };
    const Case cases[] = {
        {"in, mono", true, 0, 4, false, {0, 0.25f, 0.5f, 0.75f, 1, 1}},
        {"in, stereo", true, 0, 4, true, {0, 0, 0.5f, 0.5f, 1, 1}},
        {"in, offset", true, 2, 4, false, {1, 1, 0, 0.5f, 1, 1}},
        {"out touches end itself", false, 0, 4, false, {1, 0.75f, 0.5f, 0.25f, 0, 1}},
        {"out, stereo", false, 1, 5, true, {1, 1, 0.5f, 0.5f, 0, 0}},
        {"empty range", true, 3, 3, false, {1, 1, 1, 1, 1, 1}},
        {"reversed range", false, 4, 1, false, {1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Samples s(6, 1.0f);
        if (c.fadeIn)
            PXCommonDSP::fadeIn(s, c.start, c.end, c.stereo);
        else
            PXCommonDSP::fadeOut(s, c.start, c.end, c.stereo);
        expectSamples(s, c.expected);
    }
}

TEST(CommonDSP, RangesPastTheBufferWriteNothingBeyondIt)
{
    // The routines see only the first four values; the rest stands for memory beyond the buffer.
    Samples s(8, 1.0f);
    const std::span<float> buffer = std::span<float>(s).first(4);
    PXCommonDSP::fadeOut(buffer, 0, 4, false);  // index 4 is one past the end
    PXCommonDSP::fadeIn(buffer, 2, 7, true);
    PXCommonDSP::reverse(buffer, 0, 100, false);
    PXCommonDSP::volumeGateSlices(buffer, false, markersAt({1, 1000}), false);
    PXCommonDSP::volumeFadeSlicePoints(buffer, true, markersAt({0, 1000}), 1, 1);
    for (size_t i = 4; i < s.size(); ++i)
        EXPECT_EQ(s[i], 1.0f) << "at " << i;
}

TEST(CommonDSP, ReverseKeepsChannelsInPlace)
{
    Samples stereo{1, -1, 2, -2, 3, -3};
    PXCommonDSP::reverse(stereo, 0, 6, true);
    expectSamples(stereo, {3, -3, 2, -2, 1, -1});

    Samples mono{1, 2, 3, 4, 5};
    PXCommonDSP::reverse(mono, 1, 4, false);
    expectSamples(mono, {1, 4, 3, 2, 5});
    PXCommonDSP::reverse(mono, 2, 3, false);  // a single value stays
    expectSamples(mono, {1, 4, 3, 2, 5});
}

TEST(CommonDSP, GateMutesEveryOtherSliceFromTheFirstMarker)
{
    struct Case { const char* name; bool upBeat; size_t mutedFrom, mutedTo; };
    const Case cases[] = {{"down-beat mutes the first slice", false, 0, 100},
                          {"up-beat keeps the first slice", true, 100, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Samples s(300, 1.0f);
        PXCommonDSP::volumeGateSlices(s, false, markersAt({0, 100}), c.upBeat);
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_EQ(s[i], (i >= c.mutedFrom && i < c.mutedTo) ? 0.0f : 1.0f) << "at " << i;
    }

    // Stereo: positions are frames; audio before the first marker is untouched.
    Samples stereo(60, 1.0f);
    PXCommonDSP::volumeGateSlices(stereo, true, markersAt({10, 20}), false);
    for (size_t i = 0; i < stereo.size(); ++i)
        ASSERT_EQ(stereo[i], (i >= 20 && i < 40) ? 0.0f : 1.0f) << "at " << i;

    Samples single(10, 1.0f);
    PXCommonDSP::volumeGateSlices(single, false, markersAt({0}), false);
    expectSamples(single, Samples(10, 1.0f));
}

TEST(CommonDSP, SliceFadeShapesEveryStereoSlice)
{
    Samples stereo(40, 1.0f);  // 20 frames, slices at frames 0 and 10
    PXCommonDSP::volumeFadeSlicePoints(stereo, true, markersAt({0, 10}), 4, 2);
    const Samples slice{0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 1, 0.5f};
    for (size_t frame = 0; frame < 20; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_NEAR(stereo[2 * frame], slice[frame % 10], 1e-6);
        EXPECT_NEAR(stereo[2 * frame + 1], slice[frame % 10], 1e-6);
    }

    Samples mono(40, 1.0f);
    PXCommonDSP::volumeFadeSlicePoints(mono, false, markersAt({0, 10}), 4, 2);
    expectSamples(mono, Samples(40, 1.0f));
}
