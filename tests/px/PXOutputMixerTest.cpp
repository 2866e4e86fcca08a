#include "px/PXOutputMixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "support/TestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/AudioFile.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioSourceNode.h"
#include "platform/Notifications.h"

namespace px {
namespace {

using namespace std::chrono_literals;

// A source that plays a constant value per channel.
std::shared_ptr<tl::AudioSourceNode> constantSource(std::vector<float> values, double rate) {
    const auto channels = static_cast<uint32_t>(values.size());
    return std::make_shared<tl::AudioSourceNode>(
        [values](bool&, const tl::AudioTime&, uint32_t frames, float* const* planes, uint32_t count) {
            for (uint32_t c = 0; c < count; ++c)
                for (uint32_t i = 0; i < frames; ++i) planes[c][i] = values[std::min<size_t>(c, values.size() - 1)];
            return 0;
        },
        tl::AudioFormat{rate, channels});
}

template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(PXOutputMixer, AnalysisBlockIsTheMeanOfTheOutputChannels) {
    struct Case {
        const char* name;
        uint32_t outputChannels;
        std::vector<float> source;
        float expected;
    };
    const Case cases[] = {
        {"stereo left 1, right 0", 2, {1.0f, 0.0f}, 0.5f},
        {"mono output is copied", 1, {0.25f}, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<tl::AudioEngine>();
        const tl::AudioFormat format{48000, c.outputChannels};
        engine->enableManualRenderingMode(format, 4096);
        auto source = constantSource(c.source, 48000);
        engine->attach(source);
        engine->connect(source, engine->mainMixerNode(), std::nullopt);

        PXOutputMixer mixer;
        mixer.setEngine(engine);
        mixer.ensureAnalysisTap();  // stopped: nothing is installed
        EXPECT_EQ(mixer.analysisSampleRate(), 44100);
        EXPECT_FALSE(mixer.analysisBlock().has_value());

        engine->start();
        mixer.ensureAnalysisTap();
        mixer.ensureAnalysisTap();  // a second call must not tap twice
        EXPECT_EQ(mixer.analysisSampleRate(), 48000);
        tl::AudioBuffer out(format, 4096);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(engine->renderOffline(4096, out), tl::ManualRenderingStatus::success);
        ASSERT_TRUE(waitFor([&] { return mixer.analysisBlock().has_value(); }));
        const auto block = *mixer.analysisBlock();
        ASSERT_EQ(block.size(), 4096u);
        for (float sample : block) ASSERT_NEAR(sample, c.expected, 1e-6);
        engine->stop();
    }
}

TEST(PXOutputMixer, RecordsTheOutputAtTheDeviceRateIntoTheChosenFile) {
    tl::test::TempFolder folder;
    const auto target = folder / "take.caf";
    auto engine = std::make_shared<tl::AudioEngine>();  // the null device, 48 kHz in tests
    auto source = constantSource({0.5f, -0.25f}, 48000);
    engine->attach(source);
    engine->connect(source, engine->mainMixerNode(), std::nullopt);

    PXOutputMixer mixer;
    mixer.setEngine(engine);
    int panels = 0;
    std::string proposed;
    mixer.setSavePanel([&](const std::string& name, std::function<void(std::optional<std::filesystem::path>)> done) {
        ++panels;
        proposed = name;
        done(target);
    });
    mixer.startRecording();
    EXPECT_EQ(panels, 0) << "no panel while the engine is stopped";

    mixer.startEngineIfNeeded();
    ASSERT_TRUE(mixer.isRunning());
    std::vector<std::string> announced;
    auto observation = tl::NotificationCenter::shared().observe(kPXOutputMixerDidRecordFile, [&](const tl::Notification& n) {
        announced.push_back(std::any_cast<std::string>(n.userInfo.at("url")));
    });
    mixer.stopRecording();
    EXPECT_TRUE(announced.empty()) << "stopping while idle announces nothing";

    mixer.startRecording();
    ASSERT_EQ(panels, 1);
    EXPECT_TRUE(proposed.ends_with("-recording.caf"));
    ASSERT_TRUE(mixer.isRecording());
    mixer.startRecording();
    EXPECT_EQ(panels, 1) << "no second panel while recording";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return mixer.currentTime() >= 0.5; })) << mixer.currentTime();
    mixer.stopRecording();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    engine->stop();

    EXPECT_FALSE(mixer.isRecording());
    ASSERT_EQ(announced, std::vector<std::string>{target.string()});
    auto file = tl::AudioFile::open(target);
    const auto& format = file->fileFormat();
    EXPECT_EQ(format.container, "caff");
    EXPECT_EQ(format.sampleRate, 48000);
    EXPECT_EQ(format.channelCount, 2u);
    EXPECT_TRUE(format.isFloat);
    EXPECT_EQ(format.bitsPerChannel, 32u);
    // Whole tap buffers up to the stop: the time recorded, give or take a buffer and a block.
    const double seconds = static_cast<double>(file->length()) / 48000;
    EXPECT_GT(seconds, 0.4);
    EXPECT_LT(seconds, elapsed + 0.2);
    EXPECT_EQ(file->length() % 4096, 0);
    tl::AudioBuffer samples(file->processingFormat(), 1024);
    file->setFramePosition(file->length() - 1024);
    ASSERT_EQ(file->read(samples), 1024u);
    EXPECT_FLOAT_EQ(samples.channel(0)[100], 0.5f);
    EXPECT_FLOAT_EQ(samples.channel(1)[100], -0.25f);
}

TEST(PXOutputMixer, AFileThatCannotBeMadeOrACancelLeavesTheMixerIdle) {
    tl::test::TempFolder folder;
    auto engine = std::make_shared<tl::AudioEngine>();
    PXOutputMixer mixer;
    mixer.setEngine(engine);
    mixer.startEngineIfNeeded();

    const std::filesystem::path previous = folder / "earlier.caf";
    mixer.setMixerOutputFileURL(previous);
    mixer.setSavePanel([](const std::string&, std::function<void(std::optional<std::filesystem::path>)> done) {
        done(std::nullopt);
    });
    mixer.startRecording();
    EXPECT_FALSE(mixer.isRecording());
    EXPECT_EQ(mixer.mixerOutputFileURL(), previous);

    mixer.setSavePanel([&](const std::string&, std::function<void(std::optional<std::filesystem::path>)> done) {
        done(folder / "no such folder" / "take.caf");
    });
    mixer.startRecording();
    EXPECT_FALSE(mixer.isRecording());
    EXPECT_FALSE(mixer.mixerOutputFileURL().has_value());
    EXPECT_FALSE(mixer.recordingIsAvailable());
    EXPECT_EQ(mixer.currentTime(), 0);
    engine->stop();
}

TEST(PXOutputMixer, ProposesANameFromTheLocalTime) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 7;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    EXPECT_EQ(PXOutputMixer::proposedRecordingName(std::mktime(&local)), "20240305_140709-recording.caf");
}

}  // namespace
}  // namespace px
