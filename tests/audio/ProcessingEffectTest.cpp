// Offline effect commands: each source gives one new file through the effect, of the render length
// (source × length scale + tail) and not silent; names never replace a file; a run reports on the
// panel, skips a failing file and stops at Cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "audio/ProcessingTestSupport.h"
#include "AudioFileFixtures.h"
#include "audio/processing/AudioEffectOperations.h"
#include "audio/processing/ProcessProgressPanel.h"
#include "audio/units/ReverbUnit.h"
#include "platform/Defaults.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
namespace fs = std::filesystem;
namespace fx = AudioEffectOperations;
using test::TempFolder;

class ProcessingEffects : public ::testing::Test {
protected:
    void SetUp() override { Defaults::standard().setBool("processOutputUseSourceFolder", true); }

    fs::path source(const std::string& name, double seconds = 0.5, AudioFormat format = AudioFormat::stereo(44100)) {
        const fs::path path = folder / name;
        const auto frames = static_cast<uint32_t>(seconds * format.sampleRate);
        test::writeAudio(path, test::pcmSettings(format.sampleRate, format.channelCount, 16),
                         test::tone(format, frames, 441, 0.5f));
        return path;
    }
    TempFolder folder;
};

float peakBetween(const AudioBuffer& buffer, uint32_t from, uint32_t to) {
    float peak = 0;
    for (uint32_t c = 0; c < buffer.channelCount(); ++c)
        for (uint32_t i = from; i < std::min(to, buffer.frameLength()); ++i) peak = std::max(peak, std::fabs(buffer.channel(c)[i]));
    return peak;
}

TEST_F(ProcessingEffects, RenderTheSourceThroughTheEffectForItsLengthAndTail) {
    const fs::path wav = source("Snare.wav");
    struct Case {
        const char* name;
        std::string suffix;
        double lengthScale;
        double tail;
        EffectBuilder effect;
        double expectedSeconds;
    };
    const Case cases[] = {
        {"reverb rings on for 4 s", "Reverb", 1, 4,
         [](ToolkitPlayer& p) { return fx::reverbEffect(p, ReverbUnit::largeHall, 0.5f); }, 4.5},
        {"delay", "Delay", 1, fx::delayTailSeconds(0.25),
         [](ToolkitPlayer& p) { return fx::delayEffect(p, 0.25f, 50, 50); }, 0.5 + 2.5},
        {"time stretch at half speed", "Stretch", 2, 0, [](ToolkitPlayer& p) { return fx::rateEffect(p, 0.5f); }, 1.0},
        {"compressor", "Comp", 1, 0,
         [](ToolkitPlayer& p) { return fx::compressorEffect(p, -20, 0.001f, 0.05f, 0); }, 0.5},
        {"low pass", "LP", 1, 0, [](ToolkitPlayer& p) { return fx::lowPassEffect(p, 2000, 0); }, 0.5},
        {"high pass", "HP", 1, 0, [](ToolkitPlayer& p) { return fx::highPassEffect(p, 100, 0); }, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = fx::processFile(wav, c.suffix, c.lengthScale, c.tail, c.effect);
        EXPECT_EQ(out, folder / ("Snare_" + c.suffix + ".wav"));
        const AudioBuffer rendered = test::readWhole(out);
        EXPECT_EQ(rendered.format(), AudioFormat::stereo(44100));
        EXPECT_NEAR(rendered.frameLength(), c.expectedSeconds * 44100, 1);
        EXPECT_GT(peakBetween(rendered, 0, 22050), 0.05f) << "the source is heard";
    }
    // The reverb and the delay still sound after the source has ended.
    EXPECT_GT(peakBetween(test::readWhole(folder / "Snare_Reverb.wav"), 23000, 40000), 0.001f);
    EXPECT_GT(peakBetween(test::readWhole(folder / "Snare_Delay.wav"), 22500, 40000), 0.01f);
    // Half speed: the second half of the stretched file holds the end of the tone.
    EXPECT_GT(peakBetween(test::readWhole(folder / "Snare_Stretch.wav"), 30000, 40000), 0.05f);
}

TEST_F(ProcessingEffects, PitchShiftMovesTheToneAndKeepsTheLength) {
    const fs::path wav = source("Tone.wav", 1.0, AudioFormat::mono(44100));
    const fs::path out = fx::processFile(wav, "Pitch", 1, 0, [](ToolkitPlayer& p) { return fx::pitchEffect(p, 1200); });
    const AudioBuffer rendered = test::readWhole(out);
    EXPECT_EQ(rendered.frameLength(), 44100u);
    EXPECT_NEAR(test::zeroCrossingFrequency(rendered.channel(0), 44100, 44100, 8000), 882, 10);
}

TEST_F(ProcessingEffects, TailsAndLengthScalesOfTheCommands) {
    EXPECT_DOUBLE_EQ(fx::delayTailSeconds(2), 12);
    EXPECT_DOUBLE_EQ(fx::delayTailSeconds(0.5), 4.5);
}

using test::PanelInstall;
using test::RecordingPanel;

TEST_F(ProcessingEffects, TimeStretchRunWritesNewNamesSkipsFailuresAndReportsOnThePanel) {
    RecordingPanel panel;
    PanelInstall install(&panel);
    const fs::path a = source("Kick.wav", 0.2);
    test::writeText(folder / "Kick_Stretch.wav", "already here");  // never overwritten
    const fs::path missing = folder / "Gone.wav";
    std::optional<std::vector<fs::path>> written;
    fx::timeStretchWithProgress({a, missing, a}, 0.02f, [&](std::vector<fs::path> files) {
        EXPECT_TRUE(isMainThread());
        written = std::move(files);
    });
    ASSERT_TRUE(runMainQueueUntil([&] { return written.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*written, (std::vector<fs::path>{folder / "Kick_Stretch 2.wav", folder / "Kick_Stretch 3.wav"}));
    EXPECT_EQ(test::readText(folder / "Kick_Stretch.wav"), "already here");
    // Rate 0.02 renders 1 / 0.05 = 20 times the source.
    EXPECT_NEAR(test::readWhole(written->front()).frameLength(), 20 * 0.2 * 44100, 1);
    EXPECT_EQ(panel.texts, (std::vector<std::string>{"show Time Stretch… 3 cancel", "Time Stretch 1 of 3: Kick.wav @0",
                                                     "Time Stretch 2 of 3: Gone.wav @1",
                                                     "Time Stretch 3 of 3: Kick.wav @2", "close"}));
}

TEST_F(ProcessingEffects, CancelStopsBeforeTheNextFileAndAnEmptyRunJustCloses) {
    RecordingPanel panel;
    PanelInstall install(&panel);
    std::vector<fs::path> files;
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}) files.push_back(source(name, 0.1));
    panel.updatesBeforeCancel = 4;  // pressed while file 3 renders: seen when file 4 is announced
    std::vector<fs::path> written;
    fx::processFiles(files, "Low Pass Filter", "LP", 1, 0,
                     [](ToolkitPlayer& p) { return fx::lowPassEffect(p, 1000, 0); },
                     [&](std::vector<fs::path> result) { written = std::move(result); });
    EXPECT_EQ(written, (std::vector<fs::path>{folder / "1_LP.wav", folder / "2_LP.wav", folder / "3_LP.wav"}));
    EXPECT_EQ(panel.texts.back(), "close");

    std::optional<std::vector<fs::path>> none;
    fx::processFiles({}, "Reverb", "Reverb", 1, 4, {}, [&](std::vector<fs::path> result) { none = std::move(result); });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace tl
