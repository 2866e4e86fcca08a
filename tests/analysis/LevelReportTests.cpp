#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "../audio/HostileFiles.h"
#include "SuiteSignals.h"
#include "analysis/LevelReport.h"
#include "audio/AudioFileWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A 16-bit WAV whose data is one sparse stretch of zeros: large on paper, nothing on the disk.
void writeSparseWav(const fs::path& path, uint16_t channels, uint32_t rate, uint32_t frames) {
    const uint32_t dataBytes = frames * 2u * channels;
    tl::test::Bytes b;
    b.text("RIFF").le32(36 + dataBytes).text("WAVE");
    b.text("fmt ").le32(16).le16(1).le16(channels).le32(rate).le32(rate * 2u * channels).le16(uint16_t(2 * channels)).le16(16);
    b.text("data").le32(dataBytes);
    tl::test::writeBytes(path, b.bytes());
    fs::resize_file(path, b.bytes().size() + dataBytes);
}

void writeFlac(const fs::path& path, const std::vector<float>& samples) {
    tl::AudioBuffer buffer({44100, 1}, uint32_t(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer.channel(0));
    buffer.setFrameLength(uint32_t(samples.size()));
    tl::AudioFileWriter writer(path, {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 44100},
                                      {"AVNumberOfChannelsKey", 1}, {"AVEncoderBitDepthHintKey", 16}},
                               tl::ExistingFilePolicy::replace);
    writer.write(buffer);
    writer.finish();
}

}  // namespace

TEST(LevelReport, MeasuresSilenceLevelsAndFailuresAsTheySay) {
    tl::test::TempFolder folder;
    tl::test::writeWav(folder / "silence.wav", {std::vector<float>(96000, 0.0f)}, 48000);
    tl::test::writeWav(folder / "at-60.wav", {std::vector<float>(4800, 0.001f)}, 48000);      // -60.0 dBFS
    tl::test::writeWav(folder / "below-60.wav", {std::vector<float>(4800, 0.000998849f)}, 48000);  // -60.01
    tl::test::writeMono(folder / "sine.wav", tl::test::sine(44100, 1000, 0.5));
    tl::test::writeMono(folder / "empty.wav", {});
    tl::test::writeText(folder / "notes.wav", "these are words, not sound");
    writeSparseWav(folder / "huge.wav", 6, 48000, 48000 * 60 * 30);

    struct Case { const char* file; json expected; };
    const Case cases[] = {
        {"silence.wav", {{"peakDb", -140.0}, {"rmsDb", -140.0}, {"seconds", 2.0}, {"silent", true},
                         {"level", "SILENT \u2014 peak -140 dBFS over 2.0 s; nothing to hear in this file"}}},
        {"at-60.wav", {{"peakDb", -60.0}, {"rmsDb", -60.0}, {"seconds", 0.1}, {"silent", false},
                       {"level", "peak -60.0 dBFS, RMS -60.0 dBFS, 0.1 s"}}},
        {"sine.wav", {{"peakDb", -6.0}, {"rmsDb", -9.0}, {"seconds", 1.0}, {"silent", false},
                      {"level", "peak -6.0 dBFS, RMS -9.0 dBFS, 1.0 s"}}},
        {"empty.wav", {{"level", "empty file"}, {"silent", true}}},
        {"notes.wav", {{"level", "unreadable"}}},
        {"missing.wav", {{"level", "unreadable"}}},
        {"huge.wav", {{"level", "not measured: audio is too large for a full-buffer tool (512 MiB limit); use a shorter file"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(tl::levelReport(folder / c.file), c.expected);
    }
    EXPECT_EQ(tl::levelReport(folder / "below-60.wav")["silent"], true);
}

TEST(LevelReport, AFileThatFailsToReadIsUnreadableNeverEmptyOrSilent) {
    tl::test::TempFolder folder;
    writeFlac(folder / "whole.flac", tl::test::sine(44100 * 4, 440, 0.5));
    const json whole = tl::levelReport(folder / "whole.flac");
    ASSERT_EQ(whole["silent"], false) << whole.dump();

    std::string bytes = tl::test::readText(folder / "whole.flac");
    bytes.resize(bytes.size() * 6 / 10);
    tl::test::writeText(folder / "cut.flac", bytes);
    const json cut = tl::levelReport(folder / "cut.flac");
    EXPECT_EQ(cut, json({{"level", "unreadable"}}));

    json reply = {{"silent", false}};
    tl::addLevelReport(reply, folder / "cut.flac");
    EXPECT_EQ(reply["silent"], false) << "a failed read says nothing about silence";
}

TEST(LevelReport, AddLevelReportSetsSilentOnlyForASilentFile) {
    tl::test::TempFolder folder;
    tl::test::writeMono(folder / "empty.wav", {});
    tl::test::writeMono(folder / "loud.wav", tl::test::sine(44100, 1000, 0.5));

    json reply = json::object();
    tl::addLevelReport(reply, folder / "empty.wav");
    EXPECT_EQ(reply, json({{"levels", {{"level", "empty file"}, {"silent", true}}}, {"level", "empty file"}, {"silent", true}}));

    reply = {{"silent", false}, {"path", "loud.wav"}};
    tl::addLevelReport(reply, folder / "loud.wav");
    EXPECT_EQ(reply["silent"], false);
    EXPECT_EQ(reply["level"], "peak -6.0 dBFS, RMS -9.0 dBFS, 1.0 s");
    EXPECT_EQ(reply["levels"]["peakDb"], -6.0);
    EXPECT_EQ(reply["path"], "loud.wav");
}
