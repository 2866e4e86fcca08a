// Time and frame ranges, the analyzer's digest and the waveform detail's windows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "analysis/TimeRange.h"
#include "analysis/WaveformAnalyzer.h"
#include "analysis/WaveformDetail.h"
#include "audio/AudioFileFixtures.h"
#include "platform/FileURL.h"
#include "platform/Queue.h"
#include "platform/Sha256.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

TEST(TimeRange, ConversionsAndClampingFollowTheLowerAndUpperEnds) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        TimeRange got, expected;
    };
    const Case ranges[] = {
        {"normalized", TimeRange{5, 2}.normalized(), {2, 5}},
        {"of a duration", TimeRange::ofDuration(3), {0, 3}},
        {"of a negative duration", TimeRange::ofDuration(-1), {0, 0}},
        {"of a duration that is not a number", TimeRange::ofDuration(nan), {0, 0}},
        {"inside", TimeRange{2, 2.5}.clamped({1, 3}), {2, 2.5}},
        {"reversed, overlapping", TimeRange{4, 0.5}.clamped({3, 1}), {1, 3}},
        {"wholly after", TimeRange{4, 5}.clamped({1, 3}), {3, 3}},
        {"wholly before", TimeRange{-2, 0}.clamped({1, 3}), {1, 1}},
        {"frames back to seconds", FrameRange{22050, 44100}.seconds(44100), {0.5, 1.0}},
        {"seconds at no rate", FrameRange{10, 20}.seconds(0), {0, 0}},
    };
    for (const auto& c : ranges) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
    const TimeRange reversed{5, 2};
    EXPECT_EQ(reversed.duration(), 3);
    EXPECT_TRUE(reversed.contains(2) && reversed.contains(5));
    EXPECT_FALSE(reversed.contains(5.0001));
    EXPECT_TRUE((TimeRange{2, 2}.isEmpty()));
    EXPECT_EQ(TimeRange::zero(), (TimeRange{0, 0}));
    EXPECT_EQ((TimeRange{nan, 1}.duration()), 0);

    const struct {
        const char* name;
        FrameRange got, expected;
    } frames[] = {
        {"seconds to frames", TimeRange{0.5, 1.0}.frames(44100), {22050, 44100}},
        {"reversed, truncated toward zero", TimeRange{1.00001, -0.00001}.frames(44100), {0, 44100}},
        {"beyond 64 bits saturates", TimeRange{0, 1e300}.frames(44100), {0, 9223372036854774784}},
        {"an end that is not a number makes both ends 0", TimeRange{nan, 1}.frames(10), {0, 0}},
        {"normalized", FrameRange{10, 4}.normalized(), {4, 10}},
        {"clamped to a length", FrameRange{120, -5}.clamped(100), {0, 100}},
    };
    for (const auto& c : frames) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
    EXPECT_EQ((FrameRange{10, 4}.frameCount()), 0u);
    EXPECT_TRUE((FrameRange{10, 4}.isEmpty()));
    EXPECT_EQ((FrameRange{4, 10}.frameCount()), 6u);
    EXPECT_EQ((FrameRange{0, int64_t{1} << 40}.frameCount()), std::numeric_limits<uint32_t>::max());
}

TEST(TimeRange, RecordsAndHashes) {
    const nlohmann::json json = TimeRange{1.5, 2.25};
    EXPECT_EQ(json, (nlohmann::json{{"start", 1.5}, {"end", 2.25}}));
    EXPECT_EQ(json.get<TimeRange>(), (TimeRange{1.5, 2.25}));
    EXPECT_THROW((nlohmann::json{{"start", 1}}.get<TimeRange>()), nlohmann::json::exception);
    EXPECT_THROW((nlohmann::json{{"start", 1}, {"end", "2"}}.get<TimeRange>()), nlohmann::json::exception);

    std::unordered_set<TimeRange> set{{0.0, 1}, {-0.0, 1}, {1, 0}};
    EXPECT_EQ(set.size(), 2u) << "0 and −0 are one range; the order of the ends matters";
    std::unordered_set<FrameRange> frames{{1, 2}, {1, 2}, {2, 1}};
    EXPECT_EQ(frames.size(), 2u);
}

TEST(WaveformAnalyzer, DigestHoldsTheLoudestChannelPerBinUnnormalised) {
    test::TempFolder folder;
    const auto path = folder / "steps.wav";
    // 100 frames: channel 1 is the louder one, at 0.4 then rising; nothing reaches full scale.
    AudioBuffer buffer(AudioFormat::stereo(48000), 100);
    for (uint32_t i = 0; i < 100; ++i) {
        buffer.channel(0)[i] = 0.1f;
        buffer.channel(1)[i] = -(0.004f * static_cast<float>(i));
    }
    buffer.setFrameLength(100);
    test::writeAudio(path, test::pcmSettings(48000, 2, 32, true), buffer);

    WaveformAnalyzer analyzer;
    const AudioDigest digest = analyzer.analyze(path, 10);
    ASSERT_EQ(digest.peaks.size(), 64u) << "never fewer than 64 peaks";
    EXPECT_EQ(digest.sampleRate, 48000);
    EXPECT_EQ(digest.channelCount, 2);
    EXPECT_DOUBLE_EQ(digest.duration, 100 / 48000.0);
    EXPECT_EQ(digest.schemaVersion, 1);
    for (int g = 0; g < 100; ++g) {
        const auto bin = static_cast<size_t>(g / 100.0 * 64);
        EXPECT_GE(digest.peaks[bin], std::max(0.1f, 0.004f * g) - 1e-6f) << "frame " << g;
    }
    EXPECT_NEAR(digest.peaks[63], 0.396f, 1e-6);
    EXPECT_EQ(analyzer.analyze(path, 65).peaks.size(), 65u);

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(WaveformAnalyzer::assetHash(path),
              sha256Hex(fileURLText(path) + "|size=" + std::to_string(info.st_size) + "|mtime=1700000000.0"));
    EXPECT_EQ(WaveformAnalyzer::assetHash(folder / "gone.wav"), sha256Hex(fileURLText(folder / "gone.wav")));

    test::writeText(folder / "text.wav", "not audio");
    try {
        analyzer.analyze(folder / "text.wav", 64);
        FAIL();
    } catch (const WaveformAnalyzer::AnalyzerError& error) {
        EXPECT_EQ(error, WaveformAnalyzer::AnalyzerError(WaveformAnalyzer::AnalyzerError::couldNotOpenFile));
    }
}

TEST(WaveformDetail, BufferDetailAnswersAtOnceWithZerosPastItsEnd) {
    AudioBuffer buffer(AudioFormat::stereo(1000), 1000);
    for (uint32_t i = 0; i < 1000; ++i) {
        buffer.channel(0)[i] = static_cast<float>(i) / 1000;
        buffer.channel(1)[i] = -static_cast<float>(i) / 1000;
    }
    buffer.setFrameLength(1000);
    const auto detail = WaveformDetail::forBuffer(buffer);

    // Frames 900 up to 1,101 in four columns of about 50 frames; the last two lie past the end.
    const auto both = detail->minMax(0, true, 4, 0.9, 1.1, 1000);
    ASSERT_TRUE(both);
    EXPECT_FLOAT_EQ(both->maxs[0], 0.949f);
    EXPECT_FLOAT_EQ(both->mins[0], -0.949f);
    EXPECT_EQ(both->mins[3], 0);
    EXPECT_EQ(both->maxs[3], 0);
    const auto left = detail->minMax(0, false, 4, 0.9, 1.1, 1000);
    EXPECT_FLOAT_EQ(left->mins[0], 0.9f) << "one channel's own minimum";

    struct Case {
        const char* name;
        int64_t channel, count;
        double from, to;
    };
    const Case refused[] = {
        {"no columns", 0, 0, 0, 1},   {"empty span", 0, 4, 0.5, 0.5},      {"reversed span", 0, 4, 0.6, 0.5},
        {"longer than 6 s", 0, 4, 0, 6.0001}, {"channel equal to the count", 2, 4, 0, 1},
    };
    EXPECT_FALSE(detail->minMax(0, true, 4, 0, 1, std::nan(""))) << "a rate that is not a number";
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(detail->minMax(c.channel, false, c.count, c.from, c.to, 1000));
    }
    EXPECT_TRUE(detail->minMax(0, false, 4, 0, 6, 1000)) << "exactly 6 seconds is allowed";
}

TEST(WaveformDetail, FileDetailLoadsOnceInTheBackgroundThenAnswers) {
    test::TempFolder folder;
    const auto path = folder / "ramp.wav";
    AudioBuffer buffer(AudioFormat::mono(1000), 10000);
    for (uint32_t i = 0; i < 10000; ++i) buffer.channel(0)[i] = static_cast<float>(i) / 10000;
    buffer.setFrameLength(10000);
    test::writeAudio(path, test::pcmSettings(1000, 1, 32, true), buffer);

    const auto detail = WaveformDetail::forFile(path);
    int loads = 0;
    detail->setOnLoaded([&] { ++loads; });
    EXPECT_FALSE(detail->minMax(0, false, 10, 2, 3, 1000)) << "nothing is loaded yet";
    EXPECT_FALSE(detail->minMax(0, false, 10, 2, 3, 1000)) << "the load is still running";
    ASSERT_TRUE(runMainQueueUntil([&] { return loads > 0; }, std::chrono::seconds(5)));
    runMainQueueUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(loads, 1) << "one load for both requests";

    const auto window = detail->minMax(0, false, 10, 2, 3, 1000);
    ASSERT_TRUE(window);
    EXPECT_FLOAT_EQ(window->mins[0], 0.2f);
    EXPECT_FLOAT_EQ(window->maxs[9], 0.3f);
    EXPECT_TRUE(detail->minMax(0, false, 10, 1.5, 3.5, 1000)) << "inside the margin: no new load";

    // At the file's end the window is clipped to the last frame; columns past it read 0.
    EXPECT_FALSE(detail->minMax(0, false, 4, 9, 11, 1000));
    ASSERT_TRUE(runMainQueueUntil([&] { return loads > 1; }, std::chrono::seconds(5)));
    const auto end = detail->minMax(0, false, 4, 9, 11, 1000);
    ASSERT_TRUE(end);
    EXPECT_FLOAT_EQ(end->maxs[1], 0.9999f);
    EXPECT_EQ(end->maxs[3], 0);
    EXPECT_TRUE(detail->minMax(0, false, 4, 9, 11, 1000));
    runMainQueueUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(loads, 2) << "a view of the file's end is answered, not loaded again and again";
}

}  // namespace
}  // namespace tl
