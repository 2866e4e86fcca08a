#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

#include "analysis/beats/AccelerateBeatDetectionService.h"
#include "analysis/beats/VDSPBeatDetector.h"
#include "BeatTestAudio.h"
#include "support/TestSupport.h"

using tl::AccelerateBeatDetectionService;
using tl::BeatAnalysisResult;
namespace fs = std::filesystem;

namespace {

// Counts detections per file; a file named "bad" fails as the detector does.
struct CountingDetection {
    std::shared_ptr<std::map<fs::path, int>> runs = std::make_shared<std::map<fs::path, int>>();

    tl::BeatDetection operator()() const {
        return [runs = runs](const fs::path& file) {
            const int run = ++(*runs)[file];
            if (file.stem() == "bad")
                throw tl::VDSPBeatDetector::BeatDetectorError(tl::VDSPBeatDetector::BeatDetectorError::audioLoadFailed,
                                                              "Could not read the audio.");
            return BeatAnalysisResult(std::nullopt, {}, run);  // the duration tells the runs apart
        };
    }
};

}  // namespace

TEST(AccelerateBeatDetectionService, RemembersOnlyTheLastFileAnalysed) {
    CountingDetection counting;
    AccelerateBeatDetectionService service(counting());
    tl::BeatDetecting& detecting = service;

    EXPECT_EQ(detecting.detectBeats("/a.wav").duration, 1);
    EXPECT_EQ(detecting.detectBeats("/a.wav").duration, 1);
    EXPECT_EQ((*counting.runs)["/a.wav"], 1);

    for (int round = 0; round < 2; ++round) {
        detecting.detectBeats("/b.wav");
        detecting.detectBeats("/a.wav");
    }
    EXPECT_EQ((*counting.runs)["/a.wav"], 3);
    EXPECT_EQ((*counting.runs)["/b.wav"], 2);

    // A failure reaches the caller as the detector's error and leaves the last success remembered.
    EXPECT_THROW(detecting.detectBeats("/bad.wav"), tl::VDSPBeatDetector::BeatDetectorError);
    EXPECT_THROW(detecting.detectBeats("/bad.wav"), tl::VDSPBeatDetector::BeatDetectorError);
    EXPECT_EQ(detecting.detectBeats("/a.wav").duration, 3);
    EXPECT_EQ((*counting.runs)["/a.wav"], 3);

    // Instances share nothing.
    AccelerateBeatDetectionService other(counting());
    EXPECT_EQ(other.detectBeats("/a.wav").duration, 4);
}

TEST(AccelerateBeatDetectionService, AnswersWithTheDetectorsFindings) {
    tl::test::TempFolder folder;
    const fs::path file = folder / "clicks.wav";
    tl::test::writeFloatWav(file, tl::test::clickTrack(120, 4, 44100), 1, 44100);
    tl::test::writeText(folder / "noise.wav", "not audio");

    AccelerateBeatDetectionService service;
    const auto found = tl::VDSPBeatDetector().detect(file);
    const auto result = service.detectBeats(file);
    EXPECT_EQ(result, BeatAnalysisResult(found.estimatedTempoBPM, found.beatTimes, found.duration));
    ASSERT_TRUE(result.estimatedTempoBPM);
    EXPECT_NEAR(*result.estimatedTempoBPM, 120, 0.5);

    // The file changes on disk; the service still answers from memory.
    tl::test::writeFloatWav(folder / "slower.wav", tl::test::clickTrack(90, 4, 44100), 1, 44100);
    fs::rename(folder / "slower.wav", file);
    EXPECT_EQ(service.detectBeats(file), result);

    EXPECT_THROW(service.detectBeats(folder / "noise.wav"), tl::VDSPBeatDetector::BeatDetectorError);
}

TEST(AccelerateBeatDetectionService, AnotherFileIsAnsweredWhileADetectionRuns) {
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    AccelerateBeatDetectionService service([&](const fs::path& file) {
        if (file.stem() == "slow") {
            started.set_value();
            released.wait();
        }
        return BeatAnalysisResult(std::nullopt, {}, file.stem() == "slow" ? 2 : 1);
    });

    auto slow = std::async(std::launch::async, [&] { return service.detectBeats("/slow.wav"); });
    started.get_future().wait();
    auto quick = std::async(std::launch::async, [&] { return service.detectBeats("/quick.wav"); });
    EXPECT_EQ(quick.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    release.set_value();
    EXPECT_EQ(quick.get().duration, 1);
    EXPECT_EQ(slow.get().duration, 2);
    // The detection that finished last is the one remembered.
    EXPECT_EQ(service.detectBeats("/slow.wav").duration, 2);
}
