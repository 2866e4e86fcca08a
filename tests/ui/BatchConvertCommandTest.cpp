// The batch Convert command behind the shared progress panel: the completion's files, the failure
// alert, Cancel, and the sample-rate variant's format groups.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <future>

#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "platform/Defaults.h"
#include "platform/Queue.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/conversion/BatchConvertCommand.h"
#include "ui/widgets/ProgressPanel.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using namespace AudioFormatOperations;
using namespace std::chrono_literals;

void writeTone(const fs::path& path, const nlohmann::json& settings, uint32_t frames) {
    const double rate = settings["AVSampleRateKey"].get<double>();
    AudioBuffer buffer(AudioFormat::stereo(rate), frames);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i) buffer.channel(c)[i] = 0.004f * float(int(i * (c + 1) % 200) - 100);  // a sawtooth
    buffer.setFrameLength(frames);
    AudioFileWriter writer(path, settings);
    writer.write(buffer);
    writer.finish();
}

nlohmann::json pcm(double rate) {
    return {{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", rate}, {"AVNumberOfChannelsKey", 2}, {"AVLinearPCMBitDepthKey", 16}};
}

class BatchConvertCommand : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        Defaults::standard().setBool("processOutputUseSourceFolder", true);
        setFailureAlertPresenterForTesting([this](const FailureAlertText& text) { alerts_.push_back(text); });
    }
    void TearDown() override { setFailureAlertPresenterForTesting({}); }

    // Runs the main queue until the completion has run.
    std::vector<fs::path> wait(const std::shared_ptr<std::optional<std::vector<fs::path>>>& result) {
        EXPECT_TRUE(runMainQueueUntil([&] { return result->has_value(); }, 60s));
        return result->value_or(std::vector<fs::path>{});
    }

    test::TempFolder folder_;
    std::vector<FailureAlertText> alerts_;
};

TEST_F(BatchConvertCommand, NoFilesCompleteAtOnceWithoutAPanel) {
    bool called = false;
    convertFiles({}, {}, [&](std::vector<fs::path> written) {
        called = true;
        EXPECT_TRUE(written.empty());
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(ProgressPanel::shared().inModalSession());
    called = false;
    convertSampleRateAndBitDepth({}, 48000, 16, [&](std::vector<fs::path> written) {
        called = true;
        EXPECT_TRUE(written.empty());
    });
    EXPECT_TRUE(called);
}

TEST_F(BatchConvertCommand, ConvertsEveryFileAndListsTheFailures) {
    writeTone(folder_ / "a.wav", pcm(44100), 40000);
    writeTone(folder_ / "c.wav", pcm(44100), 40000);
    test::writeText(folder_ / "b.wav", "not audio");
    Options flac;
    flac.target = AudioConversion::Target::flac;
    auto result = std::make_shared<std::optional<std::vector<fs::path>>>();
    convertFiles({folder_ / "a.wav", folder_ / "b.wav", folder_ / "c.wav"}, flac,
                 [result](std::vector<fs::path> written) { *result = std::move(written); });
    EXPECT_TRUE(ProgressPanel::shared().inModalSession());
    EXPECT_EQ(ProgressPanel::shared().barText()->text().toStdString(), "Convert FLAC\u2026");
    EXPECT_EQ(ProgressPanel::shared().bar()->maximum(), 300);

    EXPECT_EQ(wait(result), (std::vector<fs::path>{folder_ / "a_FLAC.flac", folder_ / "c_FLAC.flac"}));
    EXPECT_FALSE(ProgressPanel::shared().inModalSession());
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].message, "One file could not be converted");
    EXPECT_EQ(alerts_[0].informative.rfind("b.wav: b.wav cannot be read: ", 0), 0u);
}

TEST_F(BatchConvertCommand, CancelStopsTheBatchAndTheGroupsAfterIt) {
    std::vector<fs::path> files;
    for (const char* name : {"a.wav", "b.wav", "d.aif"}) {
        files.push_back(folder_ / name);
        writeTone(files.back(), pcm(44100), 20000);
    }
    // The batches' queue is held until Cancel has been seen, so the stop lands before any block.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Queue::named("convert-files").async([released] { released.wait(); });
    auto result = std::make_shared<std::optional<std::vector<fs::path>>>();
    convertSampleRateAndBitDepth(files, 22050, 16, [result](std::vector<fs::path> written) { *result = std::move(written); });
    ProgressPanel::shared().cancelButton();
    const auto seen = std::chrono::steady_clock::now() + 400ms;  // more than one poll of the panel
    runMainQueueUntil([&] { return std::chrono::steady_clock::now() >= seen; }, 1s);
    release.set_value();
    EXPECT_TRUE(wait(result).empty());
    EXPECT_TRUE(alerts_.empty());
    EXPECT_FALSE(ProgressPanel::shared().inModalSession());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "b.wav", "d.aif"}));  // the AIFF group never started
}

TEST_F(BatchConvertCommand, SampleRateCommandKeepsEachPCMFormat) {
    writeTone(folder_ / "a.wav", pcm(44100), 20000);
    writeTone(folder_ / "b.aif", pcm(44100), 20000);
    writeTone(folder_ / "c.flac", {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}}, 20000);
    auto result = std::make_shared<std::optional<std::vector<fs::path>>>();
    convertSampleRateAndBitDepth({folder_ / "a.wav", folder_ / "b.aif", folder_ / "c.flac"}, 48000, 24,
                                 [result](std::vector<fs::path> written) { *result = std::move(written); });
    const auto written = wait(result);
    EXPECT_EQ(written, (std::vector<fs::path>{folder_ / "a_WAV_48k.wav", folder_ / "c_WAV_48k.wav", folder_ / "b_AIFF_48k.aif"}));
    for (const auto& path : written) {
        SCOPED_TRACE(path);
        const auto file = AudioFile::open(path);
        EXPECT_EQ(file->fileFormat().sampleRate, 48000);
        EXPECT_EQ(file->fileFormat().bitsPerChannel, 24u);
        EXPECT_EQ(file->fileFormat().container, path.extension() == ".aif" ? "AIFF" : "WAVE");
    }
}

}  // namespace
}  // namespace tl
