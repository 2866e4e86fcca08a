// The output recorder: a take written from what the engine renders, the folder panel's guards,
// the elapsed time, and takes that cannot begin being reported rather than passing for started.
#include <gtest/gtest.h>

#include <thread>

#include "EngineTestSupport.h"
#include "audio/AudioFile.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioSourceNode.h"
#include "audio/routing/AudioOutputRecorder.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace tl {
namespace {

constexpr double rate = 48000;
constexpr uint32_t block = 512;

// A recorder over an offline engine that plays a constant 0.25 into its main mixer.
struct Recorder {
    test::FakeOutputHub hub;
    std::shared_ptr<AudioEngine> engine = test::makeOfflineEngine(hub, AudioFormat::stereo(rate), block);
    AudioOutputRecorder recorder{engine};
    test::TempFolder folder;
    int panelsShown = 0;
    std::optional<std::filesystem::path> answer;  // what the person picks in the panel
    std::vector<AudioOutputRecorderFailure> failures;
    std::vector<std::string> announced;
    Observation observation;

    Recorder() {
        auto source = std::make_shared<AudioSourceNode>(
            [](bool&, const AudioTime&, uint32_t frames, float* const* channels, uint32_t count) {
                for (uint32_t c = 0; c < count; ++c) std::fill(channels[c], channels[c] + frames, 0.25f);
                return 0;
            },
            AudioFormat::stereo(rate));
        engine->attach(source);
        engine->connect(source, engine->mainMixerNode(), std::nullopt);
        recorder.setSavePanel([this](const std::string& proposed, auto done) {
            ++panelsShown;
            EXPECT_TRUE(proposed.ends_with("-recording.caf")) << proposed;
            done(answer);
        });
        recorder.setFailureReporter([this](const AudioOutputRecorderFailure& failure) { failures.push_back(failure); });
        observation = NotificationCenter::shared().observe("audioOutputRecorderDidRecordFile", [this](const Notification& n) {
            announced.push_back(std::any_cast<std::string>(n.userInfo.at("url")));
            EXPECT_EQ(*static_cast<const std::filesystem::path*>(n.sender), announced.back());
        });
    }

    void render(uint32_t blocks) {
        AudioBuffer buffer(AudioFormat::stereo(rate), block);
        for (uint32_t i = 0; i < blocks; ++i) ASSERT_EQ(engine->renderOffline(block, buffer), ManualRenderingStatus::success);
    }
    bool waitForTime(double seconds) {
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (recorder.currentTime() < seconds - 1e-9) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
};

TEST(OutputRecorder, WritesWhatTheMixerRendersAndAnnouncesTheFile) {
    Recorder r;
    r.engine->start();
    r.answer = r.folder / "take.caf";
    r.recorder.startRecording();
    ASSERT_TRUE(r.recorder.isRecording());
    EXPECT_EQ(r.recorder.currentTime(), 0);
    r.render(24);  // three tap buffers of 4096 frames
    ASSERT_TRUE(r.waitForTime(2 * 4096 / rate));
    r.recorder.stopRecording();

    EXPECT_FALSE(r.recorder.isRecording());
    EXPECT_TRUE(r.recorder.recordingIsAvailable());
    EXPECT_EQ(r.recorder.recordedFileURL(), r.folder / "take.caf");
    ASSERT_EQ(r.announced, std::vector<std::string>{(r.folder / "take.caf").string()});

    auto file = AudioFile::open(r.folder / "take.caf");
    EXPECT_EQ(file->fileFormat().sampleRate, rate) << "the file takes the rate the output delivers";
    EXPECT_EQ(file->fileFormat().channelCount, 2u);
    ASSERT_EQ(file->length(), 3 * 4096);
    AudioBuffer samples(file->processingFormat(), 3 * 4096);
    ASSERT_EQ(file->read(samples), 3u * 4096);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < samples.frameLength(); ++i) ASSERT_FLOAT_EQ(samples.channel(c)[i], 0.25f) << i;

    r.recorder.stopRecording();  // not recording: nothing more is announced
    EXPECT_EQ(r.announced.size(), 1u);
}

TEST(OutputRecorder, ASecondTakeCountsFromItsOwnStart) {
    Recorder r;
    r.engine->start();
    r.answer = r.folder / "first.caf";
    r.recorder.startRecording();
    r.render(16);
    ASSERT_TRUE(r.waitForTime(4096 / rate));
    r.recorder.stopRecording();
    r.render(5);

    r.answer = r.folder / "second.caf";
    r.recorder.startRecording();
    EXPECT_EQ(r.recorder.currentTime(), 0) << "nothing written yet in this take";
    EXPECT_EQ(r.recorder.recordedFileURL(), r.folder / "second.caf");
    r.render(16);
    ASSERT_TRUE(r.waitForTime(4096 / rate));
    EXPECT_LT(r.recorder.currentTime(), 3 * 4096 / rate) << "not counted from the first take";
    r.recorder.stopRecording();
    EXPECT_EQ(r.announced.size(), 2u);
}

TEST(OutputRecorder, ThePanelIsOfferedOnlyWhileTheEngineRunsAndNoTakeRuns) {
    Recorder r;
    r.answer = r.folder / "take.caf";
    r.recorder.startRecording();
    EXPECT_EQ(r.panelsShown, 0) << "the engine is stopped";
    EXPECT_FALSE(r.recorder.isRecording());

    r.engine->start();
    r.answer.reset();  // the person cancels
    r.recorder.setRecordedFileURL(r.folder / "earlier.caf");
    r.recorder.startRecording();
    EXPECT_EQ(r.panelsShown, 1);
    EXPECT_FALSE(r.recorder.isRecording());
    EXPECT_EQ(r.recorder.recordedFileURL(), r.folder / "earlier.caf");
    EXPECT_TRUE(r.failures.empty()) << "a cancel is no failure";

    r.answer = r.folder / "take.caf";
    r.recorder.startRecording();
    r.recorder.startRecording();
    EXPECT_EQ(r.panelsShown, 2) << "no second panel while a take runs";
    r.recorder.stopRecording();
}

TEST(OutputRecorder, ATakeThatCannotBeginIsReportedNotPassedOffAsStarted) {
    Recorder r;
    r.engine->start();
    r.answer = r.folder / "no such folder" / "take.caf";
    r.recorder.startRecording();
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].kind(), AudioOutputRecorderError::format);
    EXPECT_NE(std::string(r.failures[0].what()).find("could not create the recording file take.caf"), std::string::npos)
        << r.failures[0].what();
    EXPECT_FALSE(r.recorder.isRecording());
    EXPECT_FALSE(r.recorder.recordingIsAvailable());
    r.recorder.stopRecording();
    EXPECT_TRUE(r.announced.empty());

    try {
        r.recorder.beginRecording(std::nullopt);
        FAIL() << "began without a file";
    } catch (const AudioOutputRecorderFailure& failure) {
        EXPECT_EQ(failure.kind(), AudioOutputRecorderError::cannotCreateFile);
    }

    // An engine that will not start would record nothing at all.
    r.engine->stop();
    const uint64_t refusing = AudioEngine::addStartHook([](AudioEngine&) { throw Error("no device"); });
    try {
        r.recorder.beginRecording(r.folder / "silent.caf");
        FAIL() << "began on a stopped engine";
    } catch (const AudioOutputRecorderFailure& failure) {
        EXPECT_EQ(failure.kind(), AudioOutputRecorderError::tap);
    }
    AudioEngine::removeStartHook(refusing);
    EXPECT_FALSE(r.recorder.isRecording());
    EXPECT_FALSE(std::filesystem::exists(r.folder / "silent.caf"));
}

TEST(OutputRecorder, AFailedWriteKeepsWhatWasWrittenAndStillAnnouncesTheTake) {
    // A live engine whose stream moves to another rate mid-take: its buffers no longer fit the file.
    test::FakeOutputHub hub(AudioFormat::stereo(rate), 256);
    auto engine = std::make_shared<AudioEngine>(hub);
    engine->mainMixerNode();
    AudioOutputRecorder recorder(engine);
    test::TempFolder folder;
    std::vector<std::string> announced;
    Observation observation = NotificationCenter::shared().observe(
        "audioOutputRecorderDidRecordFile",
        [&](const Notification& n) { announced.push_back(std::any_cast<std::string>(n.userInfo.at("url"))); });
    engine->start();
    recorder.beginRecording(folder / "take.caf");
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (recorder.currentTime() < 4096 / rate && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(recorder.currentTime(), 4096 / rate);

    testing::internal::CaptureStderr();
    hub.changeFormat(AudioFormat::stereo(44100));
    std::this_thread::sleep_for(400ms);
    const double recorded = recorder.currentTime();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.currentTime(), recorded) << "later buffers are dropped";
    recorder.stopRecording();
    const std::string log = testing::internal::GetCapturedStderr();
    engine->stop();

    EXPECT_NE(log.find("[Recorder] write failed ("), std::string::npos) << log;
    EXPECT_NE(log.find(") \u2014 keeping the partial take at take.caf"), std::string::npos) << log;
    EXPECT_NE(log.find("[Recorder] take ended early \u2014 the write failed partway: "), std::string::npos) << log;
    ASSERT_EQ(announced, std::vector<std::string>{(folder / "take.caf").string()});
    auto file = AudioFile::open(folder / "take.caf");
    EXPECT_GE(file->length(), 2 * 4096) << "what was written before the failure is kept";
}

}  // namespace
}  // namespace tl
