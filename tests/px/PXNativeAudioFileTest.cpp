#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <vector>

#include "ChunkFixtures.h"
#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "px/PXNativeAudioFile.h"
#include "support/TestSupport.h"

using namespace px;
using namespace px::test;
namespace fs = std::filesystem;

namespace {

// A float file written by the audio layer's writer, independent of the code under test.
fs::path writeFloats(const fs::path& path, const std::vector<std::vector<float>>& channels, double rate = 44100,
                     uint32_t bits = 32) {
    nlohmann::json settings = {{"AVFormatIDKey", "lpcm"},
                               {"AVSampleRateKey", rate},
                               {"AVNumberOfChannelsKey", channels.size()},
                               {"AVLinearPCMBitDepthKey", bits},
                               {"AVLinearPCMIsFloatKey", bits == 32}};
    tl::AudioFileWriter writer(path, settings);
    tl::AudioBuffer buffer({rate, uint32_t(channels.size())}, uint32_t(channels[0].size()));
    for (size_t c = 0; c < channels.size(); ++c) std::copy(channels[c].begin(), channels[c].end(), buffer.channel(uint32_t(c)));
    buffer.setFrameLength(uint32_t(channels[0].size()));
    writer.write(buffer);
    writer.finish();
    return path;
}

std::vector<float> sine(size_t frames, double frequency, double rate, float amplitude = 0.5f) {
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i) out[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * i / rate));
    return out;
}

AudioStreamBasicDescription floatSide(double rate, uint32_t channels) {
    auto d = PXNativeAudioFile::preferedInternalFloatAudioStreamBasicDescription();
    d.sampleRate = rate;
    d.channelsPerFrame = channels;
    d.bytesPerFrame = d.bytesPerPacket = 4 * channels;
    return d;
}

struct CancelAfter final : PXFileReadProgress {
    int answersLeft;
    explicit CancelAfter(int n) : answersLeft(n) {}
    bool shouldCancelFileReadForExpectedSize(uint64_t) override { return answersLeft-- <= 0; }
};

}  // namespace

TEST(PXNativeAudioFile, WritesEachTypeAndDepthAndReadsItBack) {
    struct Case {
        const char* name;
        uint32_t fileType;
        uint32_t bits;
        const char* file;
    };
    const Case cases[] = {
        {"8-bit WAV", fourCC("WAVE"), 8, "tone.wav"},   {"16-bit WAV", fourCC("WAVE"), 16, "tone.wav"},
        {"24-bit WAV", fourCC("WAVE"), 24, "tone.wav"}, {"32-bit WAV", fourCC("WAVE"), 32, "tone.wav"},
        {"16-bit AIFF", fourCC("AIFF"), 16, "tone.aif"}, {"24-bit AIFF", fourCC("AIFF"), 24, "tone.aif"},
        {"16-bit CAF", fourCC("caff"), 16, "tone.caf"}, {"24-bit CAF", fourCC("caff"), 24, "tone.caf"},
    };
    constexpr size_t frames = 3000;
    const auto left = sine(frames, 440, 44100), right = sine(frames, 660, 44100, 0.25f);
    std::vector<float> interleaved;
    for (size_t i = 0; i < frames; ++i) interleaved.insert(interleaved.end(), {left[i], right[i]});
    interleaved[10] = -1.0f;  // full scale survives every depth

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tl::test::TempFolder folder;
        const std::string source = (folder / "source").string() + "/" + c.file;
        fs::create_directories(folder / "source");
        const auto make = c.fileType == fourCC("WAVE")   ? PXNativeAudioFile::initWAVWithFloats
                          : c.fileType == fourCC("AIFF") ? PXNativeAudioFile::initAIFFWithFloats
                                                         : PXNativeAudioFile::initCAFWithFloats;
        auto writer = make(interleaved.data(), interleaved.size(), floatSide(44100, 2), c.bits, 0, source);
        fs::create_directories(folder / "out");
        ASSERT_EQ(writer->writeFile("out", (folder / "out").string(), false), 0);
        const fs::path written = writer->outputFilename();
        EXPECT_EQ(written.parent_path(), folder / "out");
        EXPECT_EQ(written.filename().string(), fs::path(c.file).stem().string() + ".out" + fs::path(c.file).extension().string());

        const auto onDisk = tl::AudioFile::open(written);
        EXPECT_EQ(onDisk->fileFormat().bitsPerChannel, c.bits);
        EXPECT_EQ(onDisk->fileFormat().isSigned, !(c.bits == 8 && c.fileType == fourCC("WAVE")));
        EXPECT_EQ(onDisk->length(), int64_t(frames));

        PXNativeAudioFile reader(written.string());
        ASSERT_EQ(reader.readFile(), 0);
        // A CAF source counts as encoded, so what is read from it is written back as AIFF.
        EXPECT_EQ(reader.fileFormat(), c.fileType == fourCC("caff") ? fourCC("AIFF") : c.fileType);
        EXPECT_EQ(reader.bits(), c.bits);
        EXPECT_EQ(reader.numberOfChannels(), 2u);
        ASSERT_EQ(reader.floatsLength(), interleaved.size());
        EXPECT_EQ(reader.dataSize(), frames * 2 * (c.bits / 8));
        EXPECT_NEAR(reader.seconds(), frames / 44100.0, 1e-9);
        const float step = 1.0f / float(1u << (c.bits - 1));
        for (size_t i = 0; i < interleaved.size(); ++i) ASSERT_NEAR(reader.floats()[i], interleaved[i], step) << i;

        // What was read writes back at the file's own depth with the same samples.
        ASSERT_EQ(reader.writeFile("again", (folder / "out").string(), false), 0);
        PXNativeAudioFile again(reader.outputFilename());
        ASSERT_EQ(again.readFile(), 0);
        EXPECT_EQ(again.bits(), c.bits);
        ASSERT_EQ(again.floatsLength(), interleaved.size());
        EXPECT_EQ(std::memcmp(again.floats(), reader.floats(), interleaved.size() * 4), 0);
    }
}

TEST(PXNativeAudioFile, RateChangeOnWriteKeepsTheWholeSoundAndItsPitch) {
    tl::test::TempFolder folder;
    constexpr size_t frames = 44100;
    const auto tone = sine(frames, 1000, 44100);
    for (const double rate : {48000.0, 22050.0}) {
        SCOPED_TRACE(rate);
        auto writer = PXNativeAudioFile::initWAVWithFloats(const_cast<float*>(tone.data()), tone.size(), floatSide(44100, 1),
                                                           16, rate, (folder / "tone.wav").string());
        ASSERT_EQ(writer->writeFile(std::to_string(int(rate)), folder.path().string(), false), 0);
        PXNativeAudioFile reader(writer->outputFilename());
        ASSERT_EQ(reader.readFile(), 0);
        EXPECT_EQ(reader.sampleRate(), rate);
        // Every second of the sound is there, not only the first 44,100 samples' worth.
        EXPECT_NEAR(double(reader.totalFrames()), rate, 2);
        int crossings = 0;
        for (size_t i = size_t(rate / 4); i < size_t(rate * 3 / 4); ++i)
            if (reader.floats()[i - 1] < 0 && reader.floats()[i] >= 0) ++crossings;
        EXPECT_NEAR(crossings, 500, 1);
    }
}

TEST(PXNativeAudioFile, OverviewFoldsFramesIntoPointsAndFindsThePeak) {
    tl::test::TempFolder folder;
    {
        // 441,000 frames for 2,560 points: stride 172, 2,563 points. A spike two samples before a
        // decode-chunk boundary closes its point in the next chunk and still counts.
        std::vector<float> samples(441000, 0.1f);
        samples[8190] = -0.9f;
        const auto path = writeFloats(folder / "long.wav", {samples});
        PXNativeAudioFile file(path.string());
        uint32_t points = 2560;
        float peak = 0;
        uint32_t location = 0;
        float* overview = nullptr;
        ASSERT_EQ(file.createAudioFilePreview(&overview, &points, &peak, &location, nullptr), 0);
        EXPECT_EQ(points, 2563u);
        EXPECT_EQ(file.floatsLength(), 2563u);
        EXPECT_FLOAT_EQ(peak, 0.9f);
        EXPECT_EQ(location, 8190u / 172);
        EXPECT_FLOAT_EQ(overview[location], 0.9f);
        EXPECT_FLOAT_EQ(overview[5], 0.1f);
        EXPECT_EQ(file.totalFrames(), 441000u);
    }
    {
        // Fewer frames than points: one point per frame, each the sample's size.
        std::vector<float> left(1000), right(1000);
        for (size_t i = 0; i < 1000; ++i) {
            left[i] = (i % 2 ? -1.0f : 1.0f) * float(i) / 2000;
            right[i] = -0.25f;
        }
        const auto path = writeFloats(folder / "short.wav", {left, right});
        PXNativeAudioFile file(path.string());
        uint32_t points = 2560;
        ASSERT_EQ(file.readFileForPreview(path.string(), &points, nullptr, nullptr), 0);
        ASSERT_EQ(points, 1000u);
        for (size_t i = 0; i < 1000; ++i) {
            ASSERT_FLOAT_EQ(file.floats()[2 * i], std::fabs(left[i])) << i;
            ASSERT_FLOAT_EQ(file.floats()[2 * i + 1], 0.25f) << i;
        }
        points = 0;
        EXPECT_EQ(file.readFileForPreview(path.string(), &points, nullptr, nullptr), -50);
    }
}

TEST(PXNativeAudioFile, MonoMixIsTheMeanOfTheChannels) {
    tl::test::TempFolder folder;
    const auto path = writeFloats(folder / "stereo.wav", {std::vector<float>(500, 0.5f), std::vector<float>(500, -0.25f)},
                                  44100, 16);
    PXNativeAudioFile file(path.string());
    float* buffer = nullptr;
    uint64_t floats = 0, dataLength = 0;
    double seconds = 0;
    uint32_t channels = 0;
    ASSERT_EQ(file.getFloatsBuffer(&buffer, &floats, &dataLength, &seconds, true, &channels), 0);
    EXPECT_EQ(floats, 500u);
    EXPECT_EQ(dataLength, 1000u);  // 16-bit mono
    EXPECT_EQ(channels, 1u);
    EXPECT_NEAR(seconds, 500 / 44100.0, 1e-9);
    for (uint64_t i = 0; i < floats; ++i) ASSERT_FLOAT_EQ(buffer[i], 0.125f);
}

TEST(PXNativeAudioFile, NamesFollowTheAdditionAndTheOutputType) {
    PXNativeAudioFile file("/sounds/Kick.aif");
    file.switchFormatTo(fourCC("AIFF"));
    EXPECT_EQ(file.createFilenameRepresentation("/sounds/Kick.aif", "rev", std::nullopt, false), "Kick.rev.aif");
    EXPECT_EQ(file.createFilenameRepresentation("/sounds/Kick.AIFF", "rev", std::nullopt, false), "Kick.rev.aiff");
    EXPECT_EQ(file.createFilenameRepresentation("/sounds/Kick.aif", "", std::nullopt, false), "Kick.aif");
    file.setDoNotUseNameExtenders(true);
    EXPECT_EQ(file.createFilenameRepresentation("/sounds/Kick.aif", "rev", std::nullopt, false), "Kick.aif");
    file.switchFormatTo(fourCC("WAVE"));
    EXPECT_EQ(file.fileExtension("/sounds/Kick.aiff"), "wav");
    file.switchFormatTo(fourCC("caff"));
    EXPECT_EQ(file.fileExtension("/sounds/Kick.aiff"), "caf");
}

TEST(PXNativeAudioFile, DefaultWavTurnsAnAiffSourceIntoUnsignedEightBitWav) {
    tl::test::TempFolder folder;
    nlohmann::json settings = {{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 1},
                               {"AVLinearPCMBitDepthKey", 8}, {"AVLinearPCMIsBigEndianKey", true}};
    {
        tl::AudioFileWriter writer(folder / "Snare.aif", settings);
        tl::AudioBuffer buffer(tl::AudioFormat::mono(44100), 100);
        std::fill_n(buffer.channel(0), 100, 0.5f);
        buffer.setFrameLength(100);
        writer.write(buffer);
        writer.finish();
    }
    tl::Defaults::standard().setBool("WAVDefaultOutputFormat", true);
    PXNativeAudioFile file((folder / "Snare.aif").string());
    EXPECT_TRUE(file.defaultFormatIsWav());
    ASSERT_EQ(file.readFile(), 0);
    EXPECT_EQ(file.fileFormat(), fourCC("AIFF"));
    ASSERT_EQ(file.writeFile("x", folder.path().string(), false), 0);
    EXPECT_EQ(file.outputFilename(), (folder / "Snare.x.wav").string());
    const auto written = tl::AudioFile::open(file.outputFilename());
    EXPECT_EQ(written->fileFormat().container, "WAVE");
    EXPECT_EQ(written->fileFormat().bitsPerChannel, 8u);
    EXPECT_FALSE(written->fileFormat().isSigned);
    PXNativeAudioFile back(file.outputFilename());
    ASSERT_EQ(back.readFile(), 0);
    EXPECT_FLOAT_EQ(back.floats()[50], 0.5f);
}

TEST(PXNativeAudioFile, NeverReplacesAFileAndAnnouncesEachNewOne) {
    tl::test::TempFolder folder;
    std::vector<float> floats(200, 0.25f);
    std::vector<std::string> announced;
    auto observation = tl::NotificationCenter::shared().observe(kNewFileCreatedNotification, [&](const tl::Notification& n) {
        announced.push_back(*static_cast<const std::string*>(n.sender));
    });
    auto file = PXNativeAudioFile::initWAVWithFloats(floats.data(), floats.size(), floatSide(44100, 2), 16, 0,
                                                     (folder / "Kick.wav").string());
    ASSERT_EQ(file->writeFile(), 0);
    const fs::path first = folder / "Kick.wav";
    const auto firstSize = fs::file_size(first);

    std::vector<float> other(400, -0.5f);
    auto second = PXNativeAudioFile::initWAVWithFloats(other.data(), other.size(), floatSide(44100, 2), 16, 0, first.string());
    EXPECT_EQ(second->writeFile(), nativefile::kFileExists);
    EXPECT_EQ(fs::file_size(first), firstSize);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no temporary left";

    second->setAutoSerialize(true);
    ASSERT_EQ(second->writeFile(), 0);
    EXPECT_EQ(second->outputFilename(), (folder / "Kick 0001.wav").string());
    second->disableNotifications();
    ASSERT_EQ(second->writeFile(), 0);
    EXPECT_EQ(second->outputFilename(), (folder / "Kick 0002.wav").string());
    EXPECT_EQ(announced, (std::vector<std::string>{first.string(), (folder / "Kick 0001.wav").string()}));
}

TEST(PXNativeAudioFile, DamagedOrEmptyFilesGiveTheirStatusAndNoBuffer) {
    tl::test::TempFolder folder;
    struct Case {
        const char* name;
        Bytes bytes;
        OSStatus status;
    };
    const Case cases[] = {
        {"text under a sound name", text("this is not audio at all, only words and more words"), audiofile::kUnsupportedFileType},
        {"no audio data", wav({}, {}, 0), nativefile::kNoPackets},
        {"an impossible channel count", wav({}, {}, 16, pcmFormat(0, 44100, 16)), audiofile::kInvalidFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = writeFile(folder / "bad.wav", c.bytes);
        PXNativeAudioFile file(path.string());
        EXPECT_EQ(file.readFile(), c.status);
        EXPECT_EQ(file.floats(), nullptr);
        EXPECT_EQ(file.floatsLength(), 0u);
        uint32_t points = 100;
        EXPECT_EQ(file.readFileForPreview(path.string(), &points, nullptr, nullptr), c.status);
        EXPECT_EQ(points, 0u);
    }
    PXNativeAudioFile missing((folder / "missing.wav").string());
    EXPECT_EQ(missing.readFile(), audiofile::kFileNotFound);
}

TEST(PXNativeAudioFile, HeaderSizesAreBoundedByTheFileAndTheBufferLimit) {
    tl::test::TempFolder folder;
    // A data chunk that claims four gigabytes but holds 100 frames reads as 100 frames.
    Bytes claimed = riff({{"fmt ", pcmFormat(1, 44100, 16)}, {"data", Bytes(200, 0), 0xFFFFFFF0u}});
    PXNativeAudioFile liar(writeFile(folder / "liar.wav", claimed).string());
    ASSERT_EQ(liar.readFile(), 0);
    EXPECT_EQ(liar.totalFrames(), 100u);
    EXPECT_EQ(liar.floatsLength(), 100u);

    // 140 million 8-bit frames decode to more than 512 MiB of floats: refused before any buffer is
    // made. The file is sparse, so it costs no disk.
    constexpr uint32_t dataBytes = 140000000;
    Bytes header = riff({{"fmt ", pcmFormat(1, 44100, 8)}, {"data", {}, dataBytes}});
    const auto path = writeFile(folder / "huge.wav", header);
    ASSERT_EQ(::truncate(path.c_str(), off_t(header.size()) + dataBytes), 0);
    PXNativeAudioFile huge(path.string());
    EXPECT_EQ(huge.readFile(), nativefile::kOutOfMemory);
    EXPECT_EQ(huge.floats(), nullptr);
    EXPECT_EQ(huge.totalFrames(), 0u);
}

TEST(PXNativeAudioFile, CancelledReadsLeaveNothingBehind) {
    tl::test::TempFolder folder;
    const auto path = writeFloats(folder / "tone.wav", {sine(50000, 220, 44100)});
    {
        PXNativeAudioFile file(path.string());
        CancelAfter cancel(1);
        float* buffer = reinterpret_cast<float*>(1);
        uint64_t floats = 99;
        EXPECT_EQ(file.getFloatsBuffer(&buffer, &floats, nullptr, nullptr, nullptr, false, &cancel), nativefile::kCancelled);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(floats, 0u);
        EXPECT_EQ(file.totalFrames(), 0u);
        EXPECT_EQ(file.seconds(), 0.0);
    }
    {
        PXNativeAudioFile file(path.string());
        CancelAfter cancel(2);
        uint32_t points = 500;
        float* overview = reinterpret_cast<float*>(1);
        EXPECT_EQ(file.createAudioFilePreview(&overview, &points, nullptr, nullptr, &cancel), nativefile::kCancelled);
        EXPECT_EQ(overview, nullptr);
        EXPECT_EQ(points, 0u);
    }
}

TEST(PXNativeAudioFile, EncodedSourcesWriteBackAsSixteenBitAiff) {
    const fs::path source = "/usr/share/sounds/freedesktop/stereo/bell.oga";
    if (!fs::exists(source)) GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    tl::test::TempFolder folder;
    PXNativeAudioFile file(source.string());
    ASSERT_EQ(file.readFile(), 0);
    const auto reference = tl::AudioFile::open(source);
    EXPECT_TRUE(file.isEncoded());
    EXPECT_EQ(file.totalFrames(), uint64_t(reference->length()));
    EXPECT_EQ(file.floatsLength(), uint64_t(reference->length()) * reference->fileFormat().channelCount);
    EXPECT_EQ(file.fileFormat(), fourCC("AIFF"));
    EXPECT_EQ(file.bits(), 16u);
    ASSERT_EQ(file.writeFile("copy", folder.path().string(), false), 0);
    EXPECT_EQ(fs::path(file.outputFilename()).filename(), "bell.copy.aif");
    const auto written = tl::AudioFile::open(file.outputFilename());
    EXPECT_EQ(written->fileFormat().bitsPerChannel, 16u);
    EXPECT_EQ(written->length(), reference->length());
}
