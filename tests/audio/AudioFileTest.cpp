#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "audio/AudioFile.h"
#include "audio/SndfileReader.h"
#include "AudioFileFixtures.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tl;
using namespace tl::test;

namespace {

constexpr uint32_t kFrames = 100000;

// A float WAV tone and the same audio encoded by ffmpeg into each format the reader must decode.
struct EncodedFile {
    const char* name;
    std::vector<std::string> ffmpegArguments;  // between the input and the output
    const char* container;
    const char* formatID;
    double rate;
    bool lossless;
};

const std::vector<EncodedFile>& encodedFiles() {
    static const std::vector<EncodedFile> files = {
        {"tagged.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, "MPEG", ".mp3", 44100, false},
        {"untagged-vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}, "MPEG", ".mp3", 44100, false},
        {"vorbis.ogg", {"-c:a", "libvorbis", "-q:a", "5"}, "OggS", "vorb", 44100, false},
        {"opus.opus", {"-c:a", "libopus", "-b:a", "128k"}, "OggS", "opus", 48000, false},
        {"aac.m4a", {"-c:a", "aac", "-b:a", "192k"}, "m4af", "aac ", 44100, false},
        {"adts.aac", {"-c:a", "aac", "-b:a", "192k"}, "adts", "aac ", 44100, false},
        {"alac.m4a", {"-c:a", "alac"}, "m4af", "alac", 44100, true},
        {"flac.flac", {"-c:a", "flac"}, "FLAC", "flac", 44100, true},
        {"matroska.mka", {"-c:a", "flac"}, "matroska", "flac", 44100, true},
    };
    return files;
}

class EncodedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = std::make_unique<AudioBuffer>(tone(AudioFormat::stereo(44100), kFrames, 441, 0.5f));
        writeAudio(folder_ / "source.wav", pcmSettings(44100, 2, 16), *source_);
        for (const auto& file : encodedFiles()) {
            std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-i", (folder_ / "source.wav").string()};
            args.insert(args.end(), file.ffmpegArguments.begin(), file.ffmpegArguments.end());
            args.push_back((folder_ / file.name).string());
            ASSERT_TRUE(runArguments(args)) << file.name;
        }
    }
    static bool runArguments(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    TempFolder folder_;
    std::unique_ptr<AudioBuffer> source_;
};

std::vector<uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A canonical 16-bit WAV header (and `frames` silent frames) with the header's own claims.
std::vector<uint8_t> wavBytes(uint16_t channels, uint32_t rate, uint32_t frames) {
    const uint32_t blockAlign = 2u * channels;
    const uint32_t dataBytes = frames * blockAlign;
    std::vector<uint8_t> out;
    const auto text = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    const auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    text("RIFF"); u32(36 + dataBytes); text("WAVE");
    text("fmt "); u32(16); u16(1); u16(channels); u32(rate); u32(rate * blockAlign); u16(uint16_t(blockAlign)); u16(16);
    text("data"); u32(dataBytes);
    out.resize(out.size() + dataBytes, 0);
    return out;
}

}  // namespace

TEST_F(EncodedFiles, ReadsEveryFormatWithItsFactsAndLength) {
    for (const auto& file : encodedFiles()) {
        SCOPED_TRACE(file.name);
        std::unique_ptr<AudioFile> reader;
        ASSERT_NO_THROW(reader = AudioFile::open(folder_ / file.name));
        const AudioFileFormat& format = reader->fileFormat();
        EXPECT_EQ(format.container, file.container);
        EXPECT_EQ(format.formatID, file.formatID);
        EXPECT_EQ(format.sampleRate, file.rate);
        EXPECT_EQ(format.channelCount, 2u);
        EXPECT_EQ(format.bitsPerChannel, file.lossless ? 16u : 0u);

        // The stated length is what decoding gives, and it is the source's length where the
        // file records the encoder's delay and padding.
        const AudioBuffer decoded = readWhole(folder_ / file.name, 4096);
        EXPECT_EQ(int64_t(decoded.frameLength()), reader->length());
        const std::string name = file.name;
        if (name == "tagged.mp3" || name == "vorbis.ogg" || file.lossless) {
            EXPECT_EQ(reader->length(), kFrames);
        } else if (name == "opus.opus") {
            EXPECT_EQ(reader->length(), 108844);  // 100000 frames at 48 kHz
        } else if (name == "aac.m4a") {
            EXPECT_NEAR(double(reader->length()), kFrames, 50);  // ffmpeg keeps the edit list in milliseconds
        } else {
            EXPECT_GT(reader->length(), kFrames);  // no record of the encoder's delay; not the first frame's guess either
        }

        if (file.lossless) {
            EXPECT_EQ(maxDifference(readWhole(folder_ / "source.wav"), 0, decoded, 0, kFrames), 0.0f);
        } else {
            for (uint32_t c = 0; c < 2; ++c)
                EXPECT_NEAR(zeroCrossingFrequency(decoded.channel(c), decoded.frameLength(), file.rate), 441.0 * (c + 1), 0.5);
        }
    }
}

TEST_F(EncodedFiles, SeeksLandOnTheExactFrameInEveryFormat) {
    for (const auto& file : encodedFiles()) {
        SCOPED_TRACE(file.name);
        const AudioBuffer whole = readWhole(folder_ / file.name, 4096);
        const int64_t length = whole.frameLength();
        auto reader = AudioFile::open(folder_ / file.name);
        AudioBuffer part(reader->processingFormat(), 700);
        // Forwards and backwards, near the start (inside the preroll), across block edges, at the end.
        for (const int64_t target : {int64_t(50000), int64_t(1), int64_t(8191), int64_t(77777), int64_t(8193),
                                     int64_t(20000), int64_t(20700 + 3000), length - 300, int64_t(0), length - 1}) {
            SCOPED_TRACE(target);
            reader->setFramePosition(target);
            EXPECT_EQ(reader->framePosition(), target);
            const uint32_t got = reader->read(part);
            ASSERT_EQ(int64_t(got), std::min<int64_t>(700, length - target));
            // Lossless formats decode identically; lossy decoders may fill noise bands from a
            // generator whose state a seek resets, but a frame's shift would differ by > 0.03.
            EXPECT_LE(maxDifference(whole, uint32_t(target), part, 0, got), file.lossless ? 0.0f : 0.005f);
            EXPECT_EQ(reader->framePosition(), target + got);
        }
        reader->setFramePosition(length + 10);
        EXPECT_EQ(reader->read(part), 0u);
        EXPECT_EQ(part.frameLength(), 0u);
        reader->setFramePosition(-5);  // counts as the start
        ASSERT_EQ(reader->read(part), 700u);
        EXPECT_LE(maxDifference(whole, 0, part, 0, 700), file.lossless ? 0.0f : 0.005f);
    }
}

TEST_F(EncodedFiles, DamagedFilesGiveErrorsNamingTheFileAndNeverCrash) {
    std::mt19937 random(20240611);
    int refused = 0, read = 0;
    for (const char* name : {"source.wav", "flac.flac", "tagged.mp3", "vorbis.ogg", "aac.m4a", "alac.m4a", "adts.aac"}) {
        const std::vector<uint8_t> original = bytesOf(folder_ / name);
        for (int variant = 0; variant < 24; ++variant) {
            std::vector<uint8_t> bytes = original;
            if (variant < 8) {
                bytes.resize(bytes.size() * (variant + 1) / 10);  // cut short
            } else {
                const int flips = 1 + variant % 6;
                for (int i = 0; i < flips; ++i) {
                    // Headers are where damage matters most: half the flips land in the first 512 bytes.
                    const size_t limit = i % 2 ? bytes.size() : std::min<size_t>(512, bytes.size());
                    bytes[random() % limit] ^= uint8_t(1u << (random() % 8));
                }
            }
            const std::string damaged = "damaged-" + std::to_string(variant) + "-" + name;
            writeBytes(folder_ / damaged, bytes);
            SCOPED_TRACE(damaged);
            try {
                auto reader = AudioFile::open(folder_ / damaged);
                AudioBuffer part(reader->processingFormat(), 4096);
                while (reader->read(part) > 0) {}
                reader->setFramePosition(reader->length() / 2);
                reader->read(part);
                ++read;
            } catch (const Error& e) {
                ++refused;
                EXPECT_NE(std::string(e.what()).find(damaged), std::string::npos) << e.what();
            }
            fs::remove(folder_ / damaged);
        }
    }
    EXPECT_GT(refused, 20);
    EXPECT_GT(read, 20);
}

TEST_F(EncodedFiles, AFileCutShortIsAnErrorNotASilentEnd) {
    for (const char* name : {"flac.flac", "tagged.mp3", "alac.m4a"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = bytesOf(folder_ / name);
        bytes.resize(bytes.size() * 6 / 10);
        writeBytes(folder_ / "cut", bytes);
        fs::rename(folder_ / "cut", folder_ / (std::string("cut-") + name));
        const std::string message = errorOf([&] { readWhole(folder_ / (std::string("cut-") + name)); });
        // Refused at open (an M4A whose index was cut off) or when the audio runs out early.
        EXPECT_NE(message.find(std::string("“cut-") + name + "” couldn’t be"), std::string::npos) << message;
    }
}

TEST(AudioFile, RefusesImpossibleHeadersNamingTheFile) {
    struct Case {
        const char* name;
        uint16_t channels;
        uint32_t rate;
    };
    const Case cases[] = {
        {"no channels", 0, 44100},      {"65 channels", 65, 44100},        {"1000 channels", 1000, 44100},
        {"rate 0", 2, 0},               {"rate 800 kHz", 2, 800000},       {"rate 2^31", 2, 0x80000000u},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / (std::string(c.name) + ".wav");
        writeBytes(path, wavBytes(c.channels, c.rate, 64));
        const std::string message = errorOf([&] { AudioFile::open(path); });
        EXPECT_NE(message.find("\u201C" + path.filename().string() + "\u201D"), std::string::npos) << message;
    }
    // Limits of the header check itself: 64 channels and 768 kHz are still files.
    writeBytes(folder / "edge.wav", wavBytes(64, 768000, 10));
    auto edge = AudioFile::open(folder / "edge.wav");
    EXPECT_EQ(edge->fileFormat().channelCount, 64u);
    EXPECT_EQ(edge->fileFormat().sampleRate, 768000);
}

TEST(AudioFile, MissingFoldersAndOtherFilesAreRefusedByName) {
    TempFolder folder;
    try {
        AudioFile::open(folder / "absent.wav");
        FAIL() << "a missing file opened";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::noSuchFile);
        EXPECT_NE(std::string(e.what()).find("absent.wav"), std::string::npos);
    }
    fs::create_directory(folder / "sounds.wav");
    writeText(folder / "notes.wav", "these are not samples, just words in a file that claims to be audio");
    writeText(folder / "empty.flac", "");
    for (const char* name : {"sounds.wav", "notes.wav", "empty.flac"}) {
        SCOPED_TRACE(name);
        const std::string message = errorOf([&] { AudioFile::open(folder / name); });
        EXPECT_NE(message.find(std::string("\u201C") + name + "\u201D couldn\u2019t be opened"), std::string::npos) << message;
    }
}

TEST(AudioFile, ReadsInBlocksUpToTheEndAndChecksTheBufferChannels) {
    TempFolder folder;
    const AudioBuffer source = tone(AudioFormat::stereo(44100), 2500);
    for (const char* name : {"blocks.wav", "blocks.m4a"}) {
        SCOPED_TRACE(name);
        const json settings = std::string(name).ends_with("m4a")
                                  ? json{{"AVFormatIDKey", "alac"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}}
                                  : pcmSettings(44100, 2, 24);
        writeAudio(folder / name, settings, source);
        auto file = AudioFile::open(folder / name);
        AudioBuffer block(file->processingFormat(), 1000);
        EXPECT_EQ(file->read(block), 1000u);
        EXPECT_EQ(file->read(block, 300), 300u);  // a count below the capacity
        EXPECT_EQ(block.frameLength(), 300u);
        EXPECT_EQ(file->read(block), 1000u);
        EXPECT_EQ(file->read(block), 200u);  // the rest
        EXPECT_EQ(file->read(block), 0u);
        EXPECT_EQ(file->framePosition(), 2500);
        EXPECT_LE(maxDifference(source, 2300, block, 0, 200), 2e-5f);  // 16-bit Apple Lossless

        AudioBuffer mono(AudioFormat::mono(44100), 100);
        file->setFramePosition(0);
        EXPECT_NE(errorOf([&] { file->read(mono); }).find(name), std::string::npos);
    }
}

TEST(AudioFile, MpegLengthTagIsFoundBehindAnID3Tag) {
    TempFolder folder;
    writeAudio(folder / "source.wav", pcmSettings(44100, 1, 16), tone(AudioFormat::mono(44100), 20000));
    ASSERT_TRUE(runTool({"ffmpeg", "-y", "-i", (folder / "source.wav").string(), "-c:a", "libmp3lame", "-metadata", "title=Tagged",
                         "-id3v2_version", "3", (folder / "with-id3.mp3").string()}));
    ASSERT_TRUE(runTool({"ffmpeg", "-y", "-i", (folder / "source.wav").string(), "-c:a", "libmp3lame", "-write_xing", "0",
                         (folder / "no-tag.mp3").string()}));
    EXPECT_TRUE(mpegFileHasLengthTag(folder / "with-id3.mp3"));
    EXPECT_FALSE(mpegFileHasLengthTag(folder / "no-tag.mp3"));
    EXPECT_FALSE(mpegFileHasLengthTag(folder / "source.wav"));
}
