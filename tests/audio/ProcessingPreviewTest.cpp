// The effect preview on the null device: starting and stopping with their notifications (a stop
// before every restart), a live chain that is really heard, a rendered preview of the first
// seconds, and the quiet failures (nothing loaded, an engine that will not start, a bad file).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AudioFileFixtures.h"
#include "audio/AudioEngine.h"
#include "audio/processing/AudioEffectOperations.h"
#include "audio/processing/DSPPreviewEngine.h"
#include "platform/Error.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
namespace fs = std::filesystem;

class PreviewEngine : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {DSPPreviewEngine::didStartNotification, DSPPreviewEngine::didStopNotification})
            observations.push_back(NotificationCenter::shared().observe(
                name, [this](const Notification& n) { posted.push_back(n.name); }));
        sound = folder / "Loop.wav";
        test::writeAudio(sound, test::pcmSettings(44100, 2, 16), test::tone(AudioFormat::stereo(44100), 22050, 441, 0.5f));
    }
    void TearDown() override { DSPPreviewEngine::shared().stop(); }

    // The largest sample the preview's output gives within `wait`.
    float heard(std::chrono::milliseconds wait) {
        auto peak = std::make_shared<std::atomic<float>>(0.0f);
        auto output = DSPPreviewEngine::shared().engine().outputSource();
        output->installTap(0, 1024, std::nullopt, [peak](AudioBufferRef buffer, const AudioTime&) {
            peak->store(std::max(peak->load(), buffer->peak()));
        });
        const auto end = std::chrono::steady_clock::now() + wait;
        while (peak->load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        output->removeTap(0);
        return peak->load();
    }

    test::TempFolder folder;
    fs::path sound;
    std::vector<Observation> observations;
    std::vector<std::string> posted;
};

TEST_F(PreviewEngine, StartsAndStopsWithItsNotifications) {
    auto& preview = DSPPreviewEngine::shared();
    int changes = 0;
    auto watch = preview.observeChanges([&] { ++changes; });
    preview.stop();  // idle: nothing is posted
    preview.start(EffectBuilder());  // nothing loaded: nothing happens
    EXPECT_FALSE(preview.isPlaying());
    EXPECT_TRUE(posted.empty());

    preview.load(sound);
    EXPECT_EQ(preview.currentSourceURL(), sound);
    preview.start([](ToolkitPlayer& p) { return AudioEffectOperations::lowPassEffect(p, 5000, 0); });
    EXPECT_TRUE(preview.isPlaying());
    EXPECT_NE(preview.attachedEffect(), nullptr);
    EXPECT_EQ(preview.engine().outputSource(), preview.attachedEffect());
    EXPECT_GT(heard(std::chrono::seconds(3)), 0.1f);
    // The half-second sound loops: it is still heard after a few rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    EXPECT_GT(heard(std::chrono::milliseconds(300)), 0.1f);

    // A start while playing stops first.
    preview.start(EffectBuilder());
    EXPECT_EQ(preview.attachedEffect(), nullptr);
    EXPECT_EQ(preview.engine().outputSource(), preview.player().node());
    EXPECT_GT(heard(std::chrono::seconds(3)), 0.1f);
    preview.stop();
    EXPECT_FALSE(preview.isPlaying());
    EXPECT_FALSE(preview.engine().engine().isRunning());
    EXPECT_EQ(posted, (std::vector<std::string>{"dspPreviewDidStart", "dspPreviewDidStop", "dspPreviewDidStart",
                                                "dspPreviewDidStop"}));
    EXPECT_GE(changes, 5);  // the URL, then every change of isPlaying
}

TEST_F(PreviewEngine, PlaysARenderedPreviewOfTheFirstSeconds) {
    auto& preview = DSPPreviewEngine::shared();
    EXPECT_EQ(preview.renderPreview(AudioOperations::normalize, 10), nullptr);  // nothing loaded
    preview.load(sound);

    auto rendered = preview.renderPreview(AudioOperations::normalize, 10);  // longer than the file: all of it
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(rendered->frameLength(), 22050u);
    EXPECT_NEAR(rendered->peak(), 1.0f, 1e-4);
    EXPECT_EQ(preview.renderPreview(AudioOperations::normalize, 0.1)->frameLength(), 4410u);

    testing::internal::CaptureStdout();
    EXPECT_EQ(preview.renderPreview(AudioOperations::normalize, 0), nullptr);
    EXPECT_EQ(preview.renderPreview(AudioOperations::normalize, -1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    preview.start(AudioBufferRef(rendered));
    EXPECT_TRUE(preview.isPlaying());
    EXPECT_GT(heard(std::chrono::seconds(3)), 0.5f);
    preview.stop();
    EXPECT_EQ(posted, (std::vector<std::string>{"dspPreviewDidStart", "dspPreviewDidStop"}));
}

TEST_F(PreviewEngine, FailuresArePrintedAndLeaveItIdle) {
    auto& preview = DSPPreviewEngine::shared();
    testing::internal::CaptureStdout();
    preview.load(folder / "Missing.wav");
    EXPECT_EQ(preview.currentSourceURL(), folder / "Missing.wav");  // kept even though loading failed
    EXPECT_EQ(preview.renderPreview(AudioOperations::normalize, 10), nullptr);
    const uint64_t hook = AudioEngine::addStartHook([](AudioEngine&) { throw Error("no output device"); });
    preview.start(EffectBuilder());
    AudioEngine::removeStartHook(hook);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("DSPPreviewEngine: load failed: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("DSPPreviewEngine: preview render failed: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("DSPPreviewEngine: engine.start failed: no output device\n"), std::string::npos) << printed;
    EXPECT_FALSE(preview.isPlaying());
    EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace tl
