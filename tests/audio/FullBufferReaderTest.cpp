#include <gtest/gtest.h>

#include <fstream>

#include "audio/FullBufferReader.h"
#include "AudioFileFixtures.h"
#include "mcp/MCPTool.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace tl;
using namespace tl::test;

namespace {

}  // namespace

TEST(FullBufferReader, HoldsEveryFrameOfTheFile) {
    TempFolder folder;
    const AudioBuffer source = tone(AudioFormat::stereo(48000), 150001);  // more than two read blocks
    writeAudio(folder / "whole.wav", pcmSettings(48000, 2, 32, true), source);
    writeAudio(folder / "whole.m4a", {{"AVFormatIDKey", "alac"}, {"AVSampleRateKey", 48000}, {"AVNumberOfChannelsKey", 2},
                                      {"AVEncoderBitDepthHintKey", 24}}, source);
    for (const char* name : {"whole.wav", "whole.m4a"}) {
        SCOPED_TRACE(name);
        const AudioBufferRef buffer = readFullBuffer(folder / name);
        EXPECT_EQ(buffer->format(), AudioFormat::stereo(48000));
        ASSERT_EQ(buffer->frameLength(), 150001u);
        EXPECT_LE(maxDifference(source, 0, *buffer, 0, 150001), 1e-7f);
    }
}

TEST(FullBufferReader, SizeLimitCountsFramesTimesChannelsTimesFourBytes) {
    struct Case {
        int64_t frames;
        uint32_t channels;
        bool fits;
    };
    const Case cases[] = {
        {134217728, 1, true},   // exactly 512 MiB
        {134217729, 1, false},  {67108864, 2, true}, {67108865, 2, false},
        {0, 2, true},           // an empty file counts as one frame
        {1, 0, false},          // no channels
        {int64_t(1) << 32, 1, false}, {-1, 1, false},
        {172800000 * 2LL, 2, false},  // two hours of 48 kHz stereo
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " x " + std::to_string(c.channels));
        EXPECT_EQ(fitsFullBuffer(c.frames, c.channels), c.fits);
    }
}

TEST(FullBufferReader, RefusesFilesBeyondTheLimitAndFilesWithoutAudio) {
    TempFolder folder;
    // A FLAC file whose header claims 2^33 frames: refused before any buffer is made.
    writeAudio(folder / "huge.flac", {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}},
               tone(AudioFormat::stereo(44100), 4096));
    {
        // STREAMINFO data starts at byte 8; its 36-bit total-sample count begins in the low
        // nibble of byte 8 + 13. Setting that nibble to 2 and the rest to 0 claims 2^33 frames.
        std::fstream file(folder / "huge.flac", std::ios::in | std::ios::out | std::ios::binary);
        char byte = 0;
        file.seekg(8 + 13);
        file.read(&byte, 1);
        const char claim[5] = {char((byte & 0xF0) | 0x02), 0, 0, 0, 0};
        file.seekp(8 + 13);
        file.write(claim, 5);
    }
    try {
        readFullBuffer(folder / "huge.flac");
        FAIL() << "a file beyond the limit was read";
    } catch (const MCPToolError& e) {
        EXPECT_STREQ(e.what(), "audio is too large for a full-buffer tool (512 MiB limit); use a shorter file");
    }

    writeAudio(folder / "empty.wav", pcmSettings(44100, 2, 16), AudioBuffer(AudioFormat::stereo(44100), 0));
    EXPECT_EQ(errorOf([&] { readFullBuffer(folder / "empty.wav"); }), "the file holds no audio");

    // The reader's own errors pass through, naming the file.
    EXPECT_NE(errorOf([&] { readFullBuffer(folder / "absent.wav"); }).find("absent.wav"), std::string::npos);
}
