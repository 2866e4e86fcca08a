#include <gtest/gtest.h>

#include <limits>

extern "C" {
#include <libavutil/error.h>
}

#include "AudioFileFixtures.h"
#include "audio/AudioFile.h"
#include "audio/FfmpegSupport.h"
#include "audio/HostileFiles.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tl;
using namespace tl::test;

namespace {

struct Hostile {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* because;  // what the refusal must begin with after "couldn’t be opened because"
};

std::vector<uint8_t> cutAfter(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

const std::vector<Hostile>& hostileFiles() {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    static const std::vector<Hostile> files = {
        {"pipe.wav", makeNamedPipe, "it is a named pipe, not a file"},
        {"socket.wav", makeSocketFile, "it is a socket, not a file"},
        {"zero.wav", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "it is a link to a device, not a file"},
        {"cut.wav", [](const fs::path& p) { writeBytes(p, cutAfter(wavHeaderClaiming(2, 44100), 20)); },
         "its header is cut short"},
        {"cut.flac", [](const fs::path& p) { writeBytes(p, cutAfter(flacWithStreamInfo(4096, 4096, 44100, 2, 16, 9), 20)); },
         "its header is cut short"},
        {"negative.aif",
         [](const fs::path& p) { writeBytes(p, aiffHeaderClaiming(0xFFFF, kRate44100Exponent, kRate44100Mantissa)); },
         "its header gives an impossible channel count"},
        {"negative.caf", [](const fs::path& p) { writeBytes(p, cafHeaderClaiming(0xFFFFFFFFu, 44100)); },
         "its header gives an impossible channel count"},
        {"absurd.caf", [](const fs::path& p) { writeBytes(p, cafHeaderClaiming(100000, 44100)); },
         "its header gives an impossible channel count"},
        {"silent.wav", [](const fs::path& p) { writeBytes(p, wavHeaderClaiming(0, 44100)); }, "its header gives no channels"},
        // libsndfile reports an infinite AIFF rate as 67108864 Hz; the guard sees the infinity.
        {"infinite.aif", [](const fs::path& p) { writeBytes(p, aiffHeaderClaiming(2, 0x7FFF, 0)); },
         "its header gives an impossible sample rate"},
        {"infinite.caf", [=](const fs::path& p) { writeBytes(p, cafHeaderClaiming(2, infinity)); },
         "its header gives an impossible sample rate"},
        {"zero-rate.wav", [](const fs::path& p) { writeBytes(p, wavHeaderClaiming(2, 0)); }, "its header gives no sample rate"},
        {"zero-rate.flac", [](const fs::path& p) { writeBytes(p, flacWithStreamInfo(4096, 4096, 0, 2, 16, 9)); },
         "its FLAC stream information is damaged"},
        {"blocks.flac", [](const fs::path& p) { writeBytes(p, flacWithStreamInfo(4096, 16, 44100, 2, 16, 9)); },
         "its FLAC stream information is damaged"},
        {"bits.flac", [](const fs::path& p) { writeBytes(p, flacWithStreamInfo(4096, 4096, 44100, 2, 2, 9)); },
         "its FLAC stream information is damaged"},
    };
    return files;
}

}  // namespace

TEST(RefusedFiles, EveryHostileFileIsRefusedPromptlyInWordsNamingIt) {
    TempFolder folder;
    for (const auto& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        const fs::path path = folder / file.name;
        file.make(path);
        const GuardedOutcome outcome = finishesWithin(30s, [path] { AudioFile::open(path); });
        ASSERT_TRUE(outcome.finished) << "opening hung";
        const std::string expected =
            std::string("The file \u201C") + file.name + "\u201D couldn\u2019t be opened because " + file.because;
        EXPECT_EQ(outcome.error.substr(0, expected.size()), expected) << outcome.error;
    }
}

TEST(RefusedFiles, ALinkToARealSoundStillOpens) {
    TempFolder folder;
    writeAudio(folder / "real.wav", pcmSettings(44100, 1, 16), tone(AudioFormat::mono(44100), 100));
    fs::create_symlink(folder / "real.wav", folder / "link.wav");
    EXPECT_EQ(AudioFile::open(folder / "link.wav")->length(), 100);
}

TEST(RefusedFiles, FfmpegFailureCodesReadAsWordsNeverAsNumbersOrSystemCalls) {
    // -1 is what many demuxers answer for any damage; -50531338 stands for a code with no sentence.
    for (const int code : {-1, AVERROR_INVALIDDATA, AVERROR(EIO), AVERROR_EOF, AVERROR_PATCHWELCOME, -50531338}) {
        SCOPED_TRACE(code);
        const std::string text = ffmpeg::readFailureText(code);
        EXPECT_FALSE(text.empty());
        for (const char* unhelpful : {"rror", "not permitted", "Input/output", "-"})
            EXPECT_EQ(text.find(unhelpful), std::string::npos) << text;
    }
}
