// The MP3 road through LAME: the rate, mode and bit rate the request chooses, the tag frame at the
// start of every file, and LAME's refusal leaving nothing behind.
#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "audio/conversion/FileConversion.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using namespace AudioConversion;
using test::TempFolder;

std::vector<uint8_t> bytesOf(const fs::path& path) {
    const std::string text = test::readText(path);
    return {text.begin(), text.end()};
}

// The parts of an MPEG audio Layer III frame header the tests look at.
struct FrameHeader {
    bool valid = false;
    bool mpeg1 = false;
    int bitRateKbps = 0;
    int sampleRate = 0;
    int channelMode = 0;  // 1 joint stereo, 3 mono
    size_t length = 0;
};

FrameHeader headerAt(const std::vector<uint8_t>& bytes, size_t offset) {
    FrameHeader h;
    if (offset + 4 > bytes.size() || bytes[offset] != 0xFF || (bytes[offset + 1] & 0xE0) != 0xE0) return h;
    const int version = (bytes[offset + 1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (bytes[offset + 1] >> 1) & 3;    // 1 Layer III
    if (layer != 1 || version == 1) return h;
    h.mpeg1 = version == 3;
    static const int mpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const int bitRateIndex = bytes[offset + 2] >> 4;
    const int rateIndex = (bytes[offset + 2] >> 2) & 3;
    if (bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) return h;
    h.bitRateKbps = h.mpeg1 ? mpeg1Rates[bitRateIndex] : mpeg2Rates[bitRateIndex];
    static const int baseRates[] = {44100, 48000, 32000};
    h.sampleRate = baseRates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    h.channelMode = bytes[offset + 3] >> 6;
    const int padding = (bytes[offset + 2] >> 1) & 1;
    h.length = size_t((h.mpeg1 ? 144 : 72) * h.bitRateKbps * 1000 / h.sampleRate + padding);
    h.valid = true;
    return h;
}

// True when the frame at offset 0 carries LAME's tag ("Xing" or "Info" after the side information).
bool beginsWithTagFrame(const std::vector<uint8_t>& bytes, std::string* marker = nullptr) {
    const FrameHeader first = headerAt(bytes, 0);
    if (!first.valid) return false;
    const std::string frame(bytes.begin(), bytes.begin() + std::min(first.length, bytes.size()));
    for (const char* tag : {"Xing", "Info"}) {
        if (frame.find(tag) != std::string::npos) {
            if (marker) *marker = tag;
            return frame.find("LAME") != std::string::npos || frame.find("Lavc") != std::string::npos;
        }
    }
    return false;
}

fs::path toneFile(const TempFolder& folder, const std::string& name, const AudioFormat& format, uint32_t frames) {
    const fs::path path = folder / name;
    test::writeAudio(path, test::pcmSettings(format.sampleRate, format.channelCount, 16), test::tone(format, frames));
    return path;
}

TEST(ConversionMP3, DefaultRequestIsVariableRateAtMostFortyEightKilohertz) {
    TempFolder folder;
    const fs::path source = toneFile(folder, "hi.wav", AudioFormat::stereo(96000), 96000);
    Options options;
    options.target = Target::mp3;
    const Outcome outcome = convert(source, folder / "hi.mp3", options);
    EXPECT_EQ(outcome.format, "MP3 VBR V2 48 kHz stereo");
    EXPECT_NEAR(double(outcome.frames), 48000, 2);  // counted at the output rate
    EXPECT_NEAR(outcome.seconds, 1.0, 1e-4);

    const auto bytes = bytesOf(folder / "hi.mp3");
    std::string marker;
    ASSERT_TRUE(beginsWithTagFrame(bytes, &marker));
    EXPECT_EQ(marker, "Xing");  // variable rate
    const FrameHeader first = headerAt(bytes, 0);
    EXPECT_EQ(first.sampleRate, 48000);
    EXPECT_EQ(first.channelMode, 1);  // joint stereo
    const auto file = AudioFile::open(folder / "hi.mp3");
    EXPECT_EQ(file->fileFormat().sampleRate, 48000);
    EXPECT_EQ(file->fileFormat().channelCount, 2u);
    EXPECT_NEAR(double(file->length()), 48000, 1152);
}

TEST(ConversionMP3, EveryModeBeginsWithTheTagFrame) {
    TempFolder folder;
    const fs::path mono = toneFile(folder, "mono.wav", AudioFormat::mono(44100), 88200);
    struct Case { const char* name; BitRateMode mode; int kbps; const char* marker; };
    const Case cases[] = {
        {"cbr.mp3", BitRateMode::constant, 500, "Info"},  // clamped to 320
        {"abr.mp3", BitRateMode::average, 10, "Xing"},    // a mean of 32
        {"vbr.mp3", BitRateMode::variable, 256, "Xing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.target = Target::mp3;
        options.bitRateMode = c.mode;
        options.bitRateKbps = c.kbps;
        convert(mono, folder / c.name, options);
        const auto bytes = bytesOf(folder / c.name);
        std::string marker;
        ASSERT_TRUE(beginsWithTagFrame(bytes, &marker));
        EXPECT_EQ(marker, c.marker);
        const FrameHeader first = headerAt(bytes, 0);
        EXPECT_EQ(first.channelMode, 3);  // mono
        const FrameHeader audio = headerAt(bytes, first.length);
        ASSERT_TRUE(audio.valid);
        const double kbps = double(bytes.size()) * 8 / 2.0 / 1000;  // two seconds
        if (c.mode == BitRateMode::constant) {
            EXPECT_EQ(audio.bitRateKbps, 320);
            EXPECT_NEAR(kbps, 320, 20);
        } else if (c.mode == BitRateMode::average) {
            EXPECT_NEAR(kbps, 32, 12);
        }
    }
}

TEST(ConversionMP3, RefusedParametersLeaveNothing) {
    TempFolder folder;
    const fs::path source = toneFile(folder, "low.wav", AudioFormat::stereo(4000), 4000);
    Options options;
    options.target = Target::mp3;
    try {
        convert(source, folder / "low.mp3", options);
        ADD_FAILURE() << "LAME took 4 kHz";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "LAME refused MP3 VBR V2 4 kHz stereo");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tl
