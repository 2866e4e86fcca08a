// Whole-file processing: a new file beside the source named after the operation, never a
// replaced one; refusals before any work; the batch with its panel, failures and Cancel; and the
// bounded loader's formats, cuts and refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/ProcessingTestSupport.h"
#include "AudioFileFixtures.h"
#include "support/TestSupport.h"
#include "audio/processing/AudioProcessor.h"
#include "audio/processing/BoundedBuffer.h"
#include "audio/processing/ProcessProgressPanel.h"
#include "mcp/MCPTool.h"
#include "platform/Defaults.h"
#include "platform/Queue.h"

namespace tl {
namespace {
namespace fs = std::filesystem;
using test::errorOf;
using test::pcmSettings;
using test::TempFolder;
using test::tone;
using test::writeAudio;

const AudioOperation kNormalize{"N", "Normalize", false, AudioOperations::normalize};

fs::path writeTone(const fs::path& path, AudioFormat format, uint32_t frames, float amplitude = 0.25f) {
    writeAudio(path, pcmSettings(format.sampleRate, format.channelCount, 24), tone(format, frames, 441, amplitude));
    return path;
}

class ProcessingFiles : public ::testing::Test {
protected:
    void SetUp() override { Defaults::standard().setBool("processOutputUseSourceFolder", true); }
    TempFolder folder;
};

TEST_F(ProcessingFiles, WriteANewFileBesideTheSourceAndNeverReplaceOne) {
    const fs::path source = writeTone(folder / "Kick.wav", AudioFormat::stereo(44100), 4410);
    const auto before = test::readText(source);

    const fs::path first = AudioProcessor::process(source, kNormalize);
    const fs::path second = AudioProcessor::process(source, kNormalize);
    EXPECT_EQ(first, folder / "Kick_N.wav");
    EXPECT_EQ(second, folder / "Kick_N 2.wav");
    EXPECT_EQ(test::readText(source), before);

    const AudioBuffer result = test::readWhole(first);
    EXPECT_EQ(result.frameLength(), 4410u);
    EXPECT_EQ(result.format(), AudioFormat::stereo(44100));
    EXPECT_NEAR(result.peak(), 1.0f, 1e-4);
    auto file = AudioFile::open(first);
    EXPECT_EQ(file->fileFormat().bitsPerChannel, 24u);  // the source's sample format
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "temporary left behind";
}

TEST_F(ProcessingFiles, GoToTheProcessOutputFolderUnlessAskedToWriteBesideTheSource) {
    Defaults::standard().setBool("processOutputUseSourceFolder", false);
    Defaults::standard().setString("processOutputFolder", (folder / "out").string());
    const fs::path source = writeTone(folder / "Pad.aif", AudioFormat::mono(22050), 500);
    const fs::path written = AudioProcessor::process(source, {"R", "Reverse", false, AudioOperations::reverse});
    EXPECT_EQ(written, folder / "out" / "Pad_R.aif");
    EXPECT_TRUE(fs::exists(written));
}

TEST_F(ProcessingFiles, MixToMonoWritesOneChannel) {
    const fs::path source = writeTone(folder / "Wide.wav", AudioFormat::stereo(48000), 1000);
    const fs::path written =
        AudioProcessor::process(source, {"M", "Mix to Mono", true, AudioOperations::mixToMono});
    const AudioBuffer result = test::readWhole(written);
    EXPECT_EQ(result.channelCount(), 1u);
    EXPECT_EQ(result.frameLength(), 1000u);
}

TEST_F(ProcessingFiles, RefuseBeforeWritingAnything) {
    const fs::path mono = writeTone(folder / "Mono.wav", AudioFormat::mono(44100), 100);
    const fs::path empty = folder / "Empty.wav";
    writeAudio(empty, pcmSettings(44100, 2, 16), AudioBuffer(AudioFormat::stereo(44100), 0));
    const AudioOperation nothing{"X", "Nothing", false, [](const AudioBufferPtr&) { return AudioBufferPtr(); }};

    EXPECT_EQ(errorOf([&] { AudioProcessor::process(mono, AudioOperation::stereoBooster(2)); }),
              "this needs a stereo file");
    EXPECT_EQ(errorOf([&] { AudioProcessor::process(mono, nothing); }),
              "the operation produced nothing — its settings leave no sound (check the ranges)");
    EXPECT_EQ(errorOf([&] { AudioProcessor::process(empty, kNormalize); }), "the file could not be read");
    EXPECT_NE(errorOf([&] { AudioProcessor::process(folder / "Missing.wav", kNormalize); }), "");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 2u) << "only the two sources";
}

// A FLAC file whose header claims two hours of 48 kHz stereo (about 2.6 GiB of float samples)
// while holding only 4096 frames.
fs::path twoHourClaim(const fs::path& path) {
    writeAudio(path, {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 48000}, {"AVNumberOfChannelsKey", 2}},
               tone(AudioFormat::stereo(48000), 4096));
    // STREAMINFO data starts at byte 8; its 36-bit total-sample count begins in the low nibble of
    // byte 8 + 13: 345600000 frames = 0x0 14 99 70 00.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    char byte = 0;
    file.seekg(8 + 13);
    file.read(&byte, 1);
    const char claim[5] = {char(byte & 0xF0), 0x14, char(0x99), 0x70, 0x00};
    file.seekp(8 + 13);
    file.write(claim, 5);
    return path;
}

TEST_F(ProcessingFiles, ATwoHourFileIsRefusedUnlessCutShort) {
    const fs::path huge = twoHourClaim(folder / "Set.flac");
    ASSERT_EQ(AudioFile::open(huge)->length(), 345600000);
    try {
        AudioProcessor::process(huge, kNormalize);
        FAIL() << "a file beyond the limit was processed";
    } catch (const MCPToolError& e) {
        EXPECT_STREQ(e.what(), "audio is too large for a full-buffer tool (512 MiB limit); use a shorter file");
    }
    EXPECT_EQ(errorOf([&] { BoundedBuffer::load(huge); }), "the file is too large to hold at once");
    const auto start = BoundedBuffer::load(huge, 0.05);
    EXPECT_EQ(start.buffer->frameLength(), 2400u);
    EXPECT_TRUE(start.truncated);
}

using test::PanelInstall;
using test::RecordingPanel;

std::optional<std::vector<fs::path>> runBatch(const AudioOperation& operation, const std::vector<fs::path>& files) {
    std::optional<std::vector<fs::path>> result;
    AudioProcessor::shared().processBatch(operation, files, [&](std::vector<fs::path> written) {
        EXPECT_TRUE(isMainThread());
        result = std::move(written);
    });
    runMainQueueUntil([&] { return result.has_value(); }, std::chrono::seconds(20));
    return result;
}

TEST_F(ProcessingFiles, BatchSkipsAFailingFileAndReportsOnThePanel) {
    RecordingPanel panel;
    PanelInstall install(&panel);
    const fs::path a = writeTone(folder / "a.wav", AudioFormat::stereo(44100), 300);
    const fs::path b = folder / "b.wav";  // missing
    const fs::path c = writeTone(folder / "c.wav", AudioFormat::stereo(44100), 300);
    const auto written = runBatch(kNormalize, {a, b, c});
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (std::vector<fs::path>{folder / "a_N.wav", folder / "c_N.wav"}));
    EXPECT_EQ(panel.texts, (std::vector<std::string>{"show Normalize… 3 cancel", "Normalize 1 of 3: a.wav @0",
                                                     "Normalize 2 of 3: b.wav @1", "Normalize 3 of 3: c.wav @2",
                                                     "close"}));
}

TEST_F(ProcessingFiles, BatchCancelStopsBeforeTheNextFileAndKeepsWhatWasWritten) {
    RecordingPanel panel;
    panel.updatesBeforeCancel = 3;  // Cancel is pressed while the second file is processed
    PanelInstall install(&panel);
    std::vector<fs::path> files;
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav"})
        files.push_back(writeTone(folder / name, AudioFormat::mono(8000), 100));
    const auto written = runBatch(kNormalize, files);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (std::vector<fs::path>{folder / "1_N.wav", folder / "2_N.wav"}));
    EXPECT_EQ(panel.texts.back(), "close");
}

TEST_F(ProcessingFiles, EmptyBatchShowsAndClosesThePanel) {
    RecordingPanel panel;
    PanelInstall install(&panel);
    const auto written = runBatch(kNormalize, {});
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->empty());
    EXPECT_EQ(panel.texts, (std::vector<std::string>{"show Normalize… 0 cancel", "close"}));
}

TEST_F(ProcessingFiles, BoundedLoadKeepsSmallFilesAndConvertsLargeFormats) {
    struct Case {
        const char* name;
        AudioFormat format;
        uint32_t frames;
        AudioFormat expected;
        uint32_t expectedFrames;
    };
    const Case cases[] = {
        {"48 kHz stereo as it is", AudioFormat::stereo(48000), 4800, AudioFormat::stereo(48000), 4800},
        {"96 kHz to 44.1 kHz", AudioFormat::stereo(96000), 9600, AudioFormat::stereo(44100), 4410},
        {"four channels to two", {44100, 4}, 4410, AudioFormat::stereo(44100), 4410},
        {"mono above 48 kHz stays mono", AudioFormat::mono(88200), 8820, AudioFormat::mono(44100), 4410},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = writeTone(folder / (std::string(c.name) + ".wav"), c.format, c.frames);
        const auto loaded = BoundedBuffer::load(file);
        ASSERT_NE(loaded.buffer, nullptr);
        EXPECT_EQ(loaded.buffer->format(), c.expected);
        EXPECT_NEAR(loaded.buffer->frameLength(), c.expectedFrames, 1.0);
        EXPECT_FALSE(loaded.truncated);
        EXPECT_NEAR(loaded.buffer->peak(), 0.25f, 0.02f);
    }
}

TEST_F(ProcessingFiles, BoundedLoadCutsAtTheSecondsAsked) {
    const fs::path file = writeTone(folder / "tone.wav", AudioFormat::stereo(44100), 44100);
    const auto cut = BoundedBuffer::load(file, 0.5);
    EXPECT_EQ(cut.buffer->frameLength(), 22050u);
    EXPECT_TRUE(cut.truncated);
    const auto whole = BoundedBuffer::load(file, 3.0);
    EXPECT_EQ(whole.buffer->frameLength(), 44100u);
    EXPECT_FALSE(whole.truncated);

    const fs::path high = writeTone(folder / "high.wav", AudioFormat::stereo(96000), 96000);
    const auto highCut = BoundedBuffer::load(high, 0.5);
    EXPECT_NEAR(highCut.buffer->frameLength(), 22050, 1);
    EXPECT_TRUE(highCut.truncated);
}

TEST_F(ProcessingFiles, BoundedLoadRefusals) {
    const fs::path empty = folder / "Empty.wav";
    writeAudio(empty, pcmSettings(44100, 2, 16), AudioBuffer(AudioFormat::stereo(44100), 0));
    EXPECT_EQ(errorOf([&] { BoundedBuffer::load(empty); }), "the file holds no audio");
    const fs::path file = writeTone(folder / "t.wav", AudioFormat::stereo(44100), 100);
    EXPECT_EQ(errorOf([&] { BoundedBuffer::load(file, 0.0); }), "the file holds no audio");

    struct Case {
        int64_t frames;
        uint32_t channels;
        std::string message;
    };
    const Case cases[] = {
        {0, 2, "the file holds no audio"},
        {1, 2, ""},
        {67108864, 2, ""},  // exactly 512 MiB
        {67108865, 2, "the file is too large to hold at once"},
        {int64_t(2) * 3600 * 48000, 2, "the file is too large to hold at once"},  // two hours at 48 kHz
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { BoundedBuffer::checkSize(c.frames, c.channels); }), c.message) << c.frames;
}

}  // namespace
}  // namespace tl
