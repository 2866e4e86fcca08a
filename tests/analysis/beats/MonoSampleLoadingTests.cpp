#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "analysis/beats/VDSPBeatDetector.h"
#include "audio/AudioFile.h"
#include "BeatTestAudio.h"
#include "support/TestSupport.h"

using tl::VDSPBeatDetector;
namespace fs = std::filesystem;

namespace {

std::string loadError(const fs::path& path, double limit = -1) {
    try {
        VDSPBeatDetector::loadMonoSamples(path, limit);
    } catch (const VDSPBeatDetector::BeatDetectorError& e) {
        EXPECT_EQ(e.kind(), VDSPBeatDetector::BeatDetectorError::audioLoadFailed);
        EXPECT_EQ(e.code(), 3);
        return e.what();
    }
    return "";
}

// A reader on a volume that stopped answering: every read blocks until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

class StalledReader : public tl::AudioFile {
public:
    explicit StalledReader(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {
        path_ = "/mnt/share/stalled.wav";
        fileFormat_.sampleRate = 44100;
        fileFormat_.channelCount = 1;
        fileFormat_.frames = 441000;
    }
    void setFramePosition(int64_t) override {}
    uint32_t read(tl::AudioBuffer&, uint32_t) override {
        std::unique_lock lock(gate_->mutex);
        gate_->opened.wait(lock, [&] { return gate_->open; });
        return 0;
    }

private:
    std::shared_ptr<Gate> gate_;
};

}  // namespace

TEST(MonoSampleLoading, GivesUpOnAReadThatStoppedAnsweringAtTheDeadline) {
    auto gate = std::make_shared<Gate>();
    const auto start = std::chrono::steady_clock::now();
    try {
        VDSPBeatDetector::loadMonoSamples(std::make_unique<StalledReader>(gate), 0.9);
        ADD_FAILURE() << "a stalled read returned";
    } catch (const VDSPBeatDetector::BeatDetectorError& e) {
        EXPECT_STREQ(e.what(), "reading stalled.wav took longer than 0 s and was stopped \u2014 a volume that "
                               "stopped answering, or a damaged file");
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(850));
    EXPECT_LT(waited, std::chrono::seconds(5));
    gate->release();
}

TEST(MonoSampleLoading, TimeLimitIsThreeTimesTheDurationAndAtLeastTwoMinutes) {
    struct Case { double duration; double limit; };
    const Case cases[] = {{10, 120},  {60, 180}, {50.3, 150.9}, {0, 120}, {-4, 120},
                          {std::numeric_limits<double>::infinity(), 120},
                          {std::numeric_limits<double>::quiet_NaN(), 120}};
    for (const auto& c : cases)
        EXPECT_NEAR(VDSPBeatDetector::readTimeLimitSeconds(c.duration), c.limit, 1e-9) << c.duration;
}

TEST(MonoSampleLoading, MixesChannelsToTheirMeanAtTheFileRate) {
    tl::test::TempFolder folder;
    struct Case { uint32_t channels; std::vector<float> frames; std::vector<float> mono; };
    const Case cases[] = {
        {1, {0.5f, -0.25f, 1.f}, {0.5f, -0.25f, 1.f}},
        {2, {0.5f, 0.25f, -1.f, 0.f}, {0.375f, -0.5f}},
        {6, {0.6f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 1.f, -1.f}, {0.1f, 4.f / 6.f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        const fs::path file = folder / ("in" + std::to_string(c.channels) + ".wav");
        tl::test::writeFloatWav(file, c.frames, c.channels, 22050);
        const auto loaded = VDSPBeatDetector::loadMonoSamples(file);
        EXPECT_EQ(loaded.sampleRate, 22050);
        ASSERT_EQ(loaded.samples.size(), c.mono.size());
        for (size_t i = 0; i < c.mono.size(); ++i) EXPECT_NEAR(loaded.samples[i], c.mono[i], 1e-6f);
    }
    // Read in place: nothing is staged beside the file or left behind.
    EXPECT_EQ(tl::test::namesIn(folder.path()).size(), 3u);
}

TEST(MonoSampleLoading, FailuresNameTheFileReadAndExplainWhy) {
    tl::test::TempFolder folder;
    tl::test::writeFloatWav(folder / "empty.wav", {}, 1, 8000);
    tl::test::writeText(folder / "notes.wav", "these are not samples");
    fs::create_directory(folder / "folder.wav");
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);

    EXPECT_EQ(loadError(folder / "empty.wav"), "Invalid audio stream info (sr=0.0, channels=0)");
    EXPECT_EQ(loadError(folder / "notes.wav").rfind("AVAssetReader init failed: ", 0), 0u);
    // A FIFO would block the decode before any deadline could strike; folders and missing files
    // are no better.
    for (const char* name : {"folder.wav", "pipe.wav", "missing.wav"})
        EXPECT_EQ(loadError(folder / name), std::string("Not a regular file: ") + name);
}
