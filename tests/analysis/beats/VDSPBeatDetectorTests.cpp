#include <gtest/gtest.h>

#include <cmath>

#include "analysis/beats/VDSPBeatDetector.h"
#include "BeatTestAudio.h"
#include "support/TestSupport.h"

using tl::VDSPBeatDetector;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRate = 44100;

fs::path writeClicks(const tl::test::TempFolder& folder, double bpm, double seconds, double swing = 0) {
    const fs::path file = folder / ("clicks-" + std::to_string(int(bpm * 10)) + "-" + std::to_string(int(seconds * 1000)) + ".wav");
    tl::test::writeFloatWav(file, tl::test::clickTrack(bpm, seconds, kRate, 0.25, swing), 1, kRate);
    return file;
}

// The distance from a time to the nearest click, in seconds.
double offBeat(double t, double bpm, double first = 0.25) {
    const double beat = 60 / bpm;
    const double r = std::fmod(t - first + 100 * beat, beat);
    return std::min(r, beat - r);
}

}  // namespace

TEST(VDSPBeatDetector, FindsTheTempoAndBeatsOfClickLoops) {
    tl::test::TempFolder folder;
    // Bare clicks at 60 and 174 BPM are heard an octave towards 120: the double-tempo trial takes
    // 120 for 60, and the bar fit's prior around 120 BPM halves 174.
    struct Case { double bpm; double tempo; };
    const Case cases[] = {{60, 120},  {75, 75},   {90, 90},   {100, 100}, {110, 110},
                          {120, 120}, {128, 128}, {140, 140}, {160, 160}, {174, 87}};
    for (const auto& c : cases) {
        for (int bars : {2, 4, 8}) {
            SCOPED_TRACE(std::to_string(c.bpm) + " BPM, bars: " + std::to_string(bars));
            const double seconds = bars * 4 * 60 / c.bpm;
            const auto result = VDSPBeatDetector().detect(writeClicks(folder, c.bpm, seconds));
            EXPECT_NEAR(result.duration, std::floor(seconds * kRate) / kRate, 1e-9);
            ASSERT_TRUE(result.estimatedTempoBPM);
            EXPECT_NEAR(*result.estimatedTempoBPM, c.tempo, 0.5);
            EXPECT_FALSE(result.steadyContrast);
            // A loop too short to hold eight beats at the halved tempo keeps its tracked beats.
            const auto beats = size_t(std::lround(seconds * c.tempo / 60));
            const auto most = size_t(std::lround(seconds * std::max(c.tempo, c.bpm) / 60));
            EXPECT_GE(result.beatTimes.size(), beats - 1);
            EXPECT_LE(result.beatTimes.size(), beats < 8 ? most : beats);
            // Times are given at the centre of the analysis window, where a click's onset peaks;
            // the smoothed onset curve is flat-topped over a few frames, so beats land within
            // 30 ms of their clicks (the clicks of a doubled tempo fall on every other beat).
            double worst = 0;
            for (size_t i = 0; i < result.beatTimes.size(); ++i) {
                const double t = result.beatTimes[i];
                if (c.tempo <= c.bpm || offBeat(t, c.bpm) < 0.1) worst = std::max(worst, offBeat(t, c.bpm));
            }
            EXPECT_LT(worst, 0.030);
            for (size_t i = 1; i < result.beatTimes.size(); ++i)
                EXPECT_GT(result.beatTimes[i], result.beatTimes[i - 1]);
        }
    }
}

TEST(VDSPBeatDetector, TheDJSettingsFoldIntoTheirRangeAndLockASteadyGrid) {
    tl::test::TempFolder folder;
    VDSPBeatDetector::Configuration dj;
    dj.foldRange = {{78.0, 155.99}};
    dj.steadyGrid = true;
    struct Case { double bpm; double expected; };
    const Case cases[] = {{60, 120}, {120, 120}, {174, 87}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpm);
        const fs::path file = writeClicks(folder, c.bpm, 30);
        tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
        testing::internal::CaptureStderr();
        const auto result = VDSPBeatDetector(dj).detect(file);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(result.estimatedTempoBPM);
        EXPECT_NEAR(*result.estimatedTempoBPM, c.expected, 0.5);
        ASSERT_TRUE(result.steadyContrast);
        EXPECT_GE(*result.steadyContrast, 4);
        EXPECT_EQ(log.rfind("steadyTempo ", 0), 0u) << log;
        EXPECT_NE(log.find(" | " + file.filename().string() + "\n"), std::string::npos) << log;
        // The grid is extended back to the first loud click.
        ASSERT_FALSE(result.beatTimes.empty());
        EXPECT_LT(result.beatTimes.front(), 0.25 + 60 / c.expected);
        const double step = 60 / *result.estimatedTempoBPM;
        for (size_t i = 1; i < result.beatTimes.size(); ++i)
            EXPECT_NEAR(result.beatTimes[i] - result.beatTimes[i - 1], step, 1e-6);
    }
}

TEST(VDSPBeatDetector, ShortOrSilentAudioGivesOnlyItsDuration) {
    tl::test::TempFolder folder;
    struct Case { const char* name; std::vector<float> samples; };
    const Case cases[] = {
        {"shorter than a frame", std::vector<float>(2047, 0.5f)},
        {"silence", std::vector<float>(kRate * 5, 0.f)},
        {"a third of a second of clicks", tl::test::clickTrack(120, 0.34, kRate, 0.01)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / (std::string(c.name) + ".wav");
        tl::test::writeFloatWav(file, c.samples, 1, kRate);
        const auto result = VDSPBeatDetector().detect(file);
        EXPECT_TRUE(result.beatTimes.empty());
        EXPECT_NEAR(result.duration, double(c.samples.size()) / kRate, 1e-12);
        EXPECT_FALSE(result.estimatedTempoBPM);
        EXPECT_FALSE(result.steadyContrast);
    }
}

TEST(VDSPBeatDetector, BeatTimesSitAtTheWindowCentreUnlessAskedForFrameStarts) {
    tl::test::TempFolder folder;
    const fs::path file = writeClicks(folder, 120, 12);
    VDSPBeatDetector::Configuration starts;
    starts.outputTimesAtWindowCenter = false;
    const auto centred = VDSPBeatDetector().detect(file);
    const auto atStarts = VDSPBeatDetector(starts).detect(file);
    ASSERT_EQ(centred.beatTimes.size(), atStarts.beatTimes.size());
    for (size_t i = 0; i < centred.beatTimes.size(); ++i) {
        EXPECT_NEAR(centred.beatTimes[i] - atStarts.beatTimes[i], 1024.0 / kRate, 1e-9);
        EXPECT_NEAR(std::fmod(atStarts.beatTimes[i] * kRate, 512), 0, 1e-6);
    }
}

TEST(VDSPBeatDetector, ErrorsCarryTheirDomainCodeAndSentence) {
    tl::test::TempFolder folder;
    try {
        VDSPBeatDetector().detect(folder.path());
        ADD_FAILURE() << "a folder was read";
    } catch (const VDSPBeatDetector::BeatDetectorError& e) {
        EXPECT_EQ(e.code(), 3);
        EXPECT_STREQ(VDSPBeatDetector::BeatDetectorError::domain(), "Tonalith.VDSPBeatDetector");
    }
    const auto fft = VDSPBeatDetector::BeatDetectorError::fftSetup();
    EXPECT_EQ(fft.code(), 2);
    EXPECT_STREQ(fft.what(), "Failed to create vDSP FFT setup.");
}

TEST(VDSPBeatDetectorDeathTest, RefusesAnFFTSizeThatIsNotAPowerOfTwoAndAnEmptyHop) {
    VDSPBeatDetector::Configuration odd;
    odd.fftSize = 1000;
    EXPECT_DEATH(VDSPBeatDetector{odd}, "fftSize must be a power of two");
    VDSPBeatDetector::Configuration noHop;
    noHop.hopSize = 0;
    EXPECT_DEATH(VDSPBeatDetector{noHop}, "hopSize must be > 0");
}

TEST(VDSPBeatDetector, DropsTimesCloserThanTheLeastGap) {
    EXPECT_EQ(VDSPBeatDetector::dropCloseTimes({0.0, 0.002, 0.003, 0.5, 0.5029, 0.504}, 0.003),
              (std::vector<double>{0.0, 0.5, 0.504}));
    EXPECT_TRUE(VDSPBeatDetector::dropCloseTimes({}, 0.003).empty());
}
