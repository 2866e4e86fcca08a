// The waveform pyramid: frames per peak, the build from files made in the test (checked against a
// plain per-peak scan), its failures, the window queries and the record's keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "analysis/WaveformPyramid.h"
#include "audio/AudioFileFixtures.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

// A float WAV whose channel c holds sample(c, frame).
template <class F>
void writeSignal(const std::filesystem::path& path, uint32_t channels, uint32_t frames, F sample) {
    AudioBuffer buffer(AudioFormat{44100, channels}, std::max<uint32_t>(frames, 1));
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < frames; ++i) buffer.channel(c)[i] = sample(c, i);
    buffer.setFrameLength(frames);
    test::writeAudio(path, test::pcmSettings(44100, channels, 32, true), buffer);
}

TEST(WaveformPyramid, FramesPerPeakKeepsAtLeast8192PeaksAndAtMostTheRequestedRun) {
    struct Case {
        int64_t frames, requested, perPeak, peaks;
    };
    const Case cases[] = {
        {8191, 256, 1, 8191},       {8192, 256, 1, 8192},       {2097151, 256, 255, 8225},
        {2097152, 256, 256, 8192},  {2646000, 256, 256, 10336}, {1323000, 256, 161, 8218},
        {100000, 0, 1, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        const int64_t perPeak = framesPerPeak(c.frames, c.requested);
        EXPECT_EQ(perPeak, c.perPeak);
        EXPECT_EQ((c.frames + perPeak - 1) / perPeak, c.peaks);
    }
}

TEST(WaveformPyramid, BuildMatchesAPlainScanScaledToTheLoudestSample) {
    // Channel 0 is all positive, channel 1 swings from 0.2 down to −0.6. Runs of 2 frames with a
    // last peak of one frame; of 13 with a last peak of 5; of 256 with a last peak of 7.
    struct Case { uint32_t frames; int64_t perPeak; int64_t peaks; };
    const Case cases[] = {{20001, 2, 10001}, {106501, 13, 8193}, {2100231, 256, 8205}};
    auto sample = [](uint32_t c, uint32_t i) {
        return c == 0 ? 0.1f + 0.3f * static_cast<float>((i * 37) % 101) / 101.0f
                      : -0.8f * static_cast<float>((i * 53) % 97) / 96.0f + 0.2f;
    };
    test::TempFolder folder;
    for (const Case& run : cases) {
        SCOPED_TRACE(run.frames);
        const auto path = folder / ("two-" + std::to_string(run.frames) + ".wav");
        const uint32_t frames = run.frames;
        writeSignal(path, 2, frames, sample);

        const WaveformPyramid pyramid = buildPyramid(path, 256);
        const int64_t per = run.perPeak;
        ASSERT_EQ(pyramid.samplesPerPeak, per);
        ASSERT_EQ(pyramid.peakCount(), run.peaks);
        EXPECT_EQ(pyramid.channelCount, 2);
        EXPECT_DOUBLE_EQ(pyramid.sampleRate, 44100);
        EXPECT_DOUBLE_EQ(pyramid.duration, frames / 44100.0);
        ASSERT_EQ(pyramid.channelMins.size(), 2u);

        float loudest = 0;
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i) loudest = std::max(loudest, std::fabs(sample(c, i)));
        const float scale = 1.0f / loudest;
        for (int64_t k = 0; k < pyramid.peakCount(); ++k) {
            float mixedMin = 0, mixedMax = 0;
            for (uint32_t c = 0; c < 2; ++c) {
                float lo = 1e9f, hi = -1e9f;
                for (int64_t i = per * k; i < std::min<int64_t>(per * (k + 1), frames); ++i) {
                    lo = std::min(lo, sample(c, static_cast<uint32_t>(i)));
                    hi = std::max(hi, sample(c, static_cast<uint32_t>(i)));
                }
                ASSERT_NEAR(pyramid.channelMins[c][k], lo * scale, 1e-5) << "peak " << k << " channel " << c;
                ASSERT_NEAR(pyramid.channelMaxs[c][k], hi * scale, 1e-5) << "peak " << k << " channel " << c;
                mixedMin = std::min(mixedMin, lo);
                mixedMax = std::max(mixedMax, hi);
            }
            ASSERT_NEAR(pyramid.mins[k], mixedMin * scale, 1e-5) << "peak " << k;
            ASSERT_NEAR(pyramid.maxs[k], mixedMax * scale, 1e-5) << "peak " << k;
        }
        // All-positive channel: its own minima stay positive while the mixed minima never rise above 0.
        EXPECT_GT(pyramid.channelMins[0][5], 0);
    }
}

TEST(WaveformPyramid, SilenceStaysZeroAndUnscaled) {
    test::TempFolder folder;
    writeSignal(folder / "silent.wav", 1, 3000, [](uint32_t, uint32_t) { return 0.0f; });
    const auto pyramid = buildPyramid(folder / "silent.wav", 256);
    ASSERT_EQ(pyramid.peakCount(), 3000);
    for (float v : pyramid.maxs) ASSERT_EQ(v, 0.0f);
    for (float v : pyramid.channelMins[0]) ASSERT_EQ(v, 0.0f);
}

TEST(WaveformPyramid, BuildFailuresSayWhatWentWrong) {
    test::TempFolder folder;
    writeSignal(folder / "empty.wav", 1, 0, [](uint32_t, uint32_t) { return 0.0f; });
    try {
        buildPyramid(folder / "empty.wav", 256);
        FAIL() << "an empty file built";
    } catch (const WaveformError& error) {
        EXPECT_EQ(error.code(), WaveformError::emptyAudio);
        EXPECT_STREQ(error.what(), "Empty audio");
    }
    EXPECT_STREQ(WaveformError(WaveformError::cannotAllocateBuffer).what(), "Can't allocate buffer");

    // The reader's own opening error passes through unchanged.
    test::writeText(folder / "text.wav", "not audio at all");
    EXPECT_THROW(buildPyramid(folder / "text.wav", 256), Error);
    try {
        buildPyramid(folder / "missing.wav", 256);
    } catch (const WaveformError&) {
        FAIL() << "a missing file reported as a waveform error";
    } catch (const Error&) {
    }

    writeSignal(folder / "tone.wav", 1, 50000, [](uint32_t, uint32_t i) { return i % 2 ? 0.5f : -0.5f; });
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(buildPyramid(folder / "tone.wav", 256, stop.get_token()), WaveformBuildCancelled);
}

TEST(WaveformPyramid, AFileCutShortKeepsThePeaksReadAndTheDeclaredDuration) {
    test::TempFolder folder;
    const auto path = folder / "cut.flac";
    AudioBuffer buffer(AudioFormat{44100, 1}, 40000);
    for (uint32_t i = 0; i < 40000; ++i) buffer.channel(0)[i] = (i % 2 ? 1.0f : -1.0f) * (i < 20000 ? 0.25f : 0.5f);
    buffer.setFrameLength(40000);
    test::writeAudio(path, {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 1},
                            {"AVEncoderBitDepthHintKey", 16}}, buffer);
    // Drop the second half of the stream while the header still declares 40,000 frames.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);

    const auto pyramid = buildPyramid(path, 256);
    EXPECT_EQ(pyramid.samplesPerPeak, 4);
    EXPECT_GT(pyramid.peakCount(), 0);
    EXPECT_LT(pyramid.peakCount(), 10000);
    EXPECT_DOUBLE_EQ(pyramid.duration, 40000 / 44100.0);
    EXPECT_FLOAT_EQ(pyramid.maxs.front(), 1.0f);  // scaled by the loudest sample actually read
    EXPECT_EQ(pyramid.channelMaxs[0].size(), pyramid.maxs.size());
}

// Four peaks over 4 seconds: peak i has min −i and max i (channel 0 the same doubled).
WaveformPyramid handMade() {
    WaveformPyramid p;
    p.mins = {0, -1, -2, -3};
    p.maxs = {0, 1, 2, 3};
    p.channelMins = {{0, -2, -4, -6}};
    p.channelMaxs = {{0, 2, 4, 6}};
    p.channelCount = 1;
    p.samplesPerPeak = 44100;
    p.sampleRate = 44100;
    p.duration = 4;
    return p;
}

TEST(WaveformPyramid, WindowQueriesReduceOrRepeatPeaks) {
    const auto p = handMade();
    using V = std::vector<float>;
    struct Case {
        const char* name;
        WaveformPyramid::MinMax got;
        V mins, maxs;
    };
    const Case cases[] = {
        {"no columns", p.minMax(0, 0, 4), {}, {}},
        {"window starts at the end", p.minMax(2, 4, 6), {}, {}},
        {"window ends before it starts", p.minMax(2, 3, 1), {}, {}},
        {"one peak per column", p.minMax(4, 0, 4), {0, -1, -2, -3}, {0, 1, 2, 3}},
        {"each peak twice", p.minMax(8, 0, 4), {0, 0, -1, -1, -2, -2, -3, -3}, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"two peaks per column", p.minMax(2, 0, 4), {-1, -3}, {1, 3}},
        {"window includes the peak holding its end", p.minMax(1, 1.5, 2.5), {-2}, {2}},
        {"negative start clamps to 0", p.minMax(4, -3, 4), {0, -1, -2, -3}, {0, 1, 2, 3}},
        {"channel arrays", p.minMax(0, 2, 0, 4), {-2, -6}, {2, 6}},
        {"channel past the arrays reads the mix", p.minMax(1, 2, 0, 4), {-1, -3}, {1, 3}},
        {"resampled", p.resampled(3), {0, -1, -3}, {0, 1, 3}},
        {"resampled up", p.resampled(8), {0, 0, -1, -1, -2, -2, -3, -3}, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"resampled to nothing", p.resampled(0), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.mins, c.mins);
        EXPECT_EQ(c.got.maxs, c.maxs);
    }
    EXPECT_EQ(p.absolutePeaks(int64_t{2}), (V{1, 3}));
    EXPECT_EQ(p.absolutePeaks(1.5), (V{1, 3}));
    EXPECT_EQ(p.absolutePeaks(0.2), (V{3}));
    EXPECT_TRUE(WaveformPyramid{}.minMax(4, 0, 1).mins.empty());
}

TEST(WaveformPyramid, RecordRoundTripsAndNeedsEveryKey) {
    const auto p = handMade();
    const nlohmann::json json = p;
    for (const char* key : {"mins", "maxs", "channelMins", "channelMaxs", "channelCount", "samplesPerPeak",
                            "sampleRate", "duration"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(json.contains(key));
        auto without = json;
        without.erase(key);
        EXPECT_THROW(without.get<WaveformPyramid>(), nlohmann::json::exception);
    }
    const auto back = json.get<WaveformPyramid>();
    EXPECT_EQ(back.channelMaxs, p.channelMaxs);
    EXPECT_EQ(back.samplesPerPeak, 44100);
    EXPECT_EQ(back.duration, 4);
    auto fractional = json;
    fractional["channelCount"] = 1.5;
    EXPECT_THROW(fractional.get<WaveformPyramid>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace tl
