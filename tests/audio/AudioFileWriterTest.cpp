#include <gtest/gtest.h>

#include <fstream>

#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "AudioFileFixtures.h"
#include "platform/Error.h"
#include "platform/WriterTemporaries.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tl;
using namespace tl::test;

namespace {

// Root-mean-square difference of two buffers over their common length.
double rmsDifference(const AudioBuffer& a, const AudioBuffer& b) {
    double sum = 0;
    const uint32_t frames = std::min(a.frameLength(), b.frameLength());
    for (uint32_t c = 0; c < a.channelCount(); ++c)
        for (uint32_t i = 0; i < frames; ++i) sum += std::pow(a.channel(c)[i] - b.channel(c)[i], 2);
    return std::sqrt(sum / (frames * a.channelCount()));
}

}  // namespace

TEST(AudioFileWriter, RoundTripsEveryWritableFormat) {
    struct Case {
        const char* name;
        const char* file;
        json settings;
        const char* container;
        const char* formatID;
        uint32_t bits;
        bool isFloat, bigEndian, isSigned;
    };
    const auto pcm = [](double rate, uint32_t ch, uint32_t bits, bool isFloat = false, bool bigEndian = true) {
        json s = pcmSettings(rate, ch, bits, isFloat);
        s["AVLinearPCMIsBigEndianKey"] = bigEndian;
        return s;
    };
    const auto coded = [](const char* id, double rate, uint32_t ch, uint32_t bits) {
        return json{{"AVFormatIDKey", id}, {"AVSampleRateKey", rate}, {"AVNumberOfChannelsKey", ch}, {"AVEncoderBitDepthHintKey", bits}};
    };
    const Case cases[] = {
        {"WAV 8-bit is unsigned", "a.wav", pcm(44100, 2, 8), "WAVE", "lpcm", 8, false, false, false},
        {"WAV 16-bit mono", "b.wav", pcm(22050, 1, 16), "WAVE", "lpcm", 16, false, false, true},
        {"WAV 24-bit, six channels", "c.wav", pcm(48000, 6, 24), "WAVE", "lpcm", 24, false, false, true},
        {"WAV 32-bit integer", "d.wav", pcm(44100, 2, 32), "WAVE", "lpcm", 32, false, false, true},
        {"WAV 32-bit float", "e.wav", pcm(96000, 2, 32, true), "WAVE", "lpcm", 32, true, false, true},
        {"AIFF 8-bit", "f.aif", pcm(44100, 2, 8), "AIFF", "lpcm", 8, false, true, true},
        {"AIFF 16-bit", "g.aiff", pcm(44100, 2, 16), "AIFF", "lpcm", 16, false, true, true},
        {"AIFF 24-bit", "h.aif", pcm(88200, 2, 24), "AIFF", "lpcm", 24, false, true, true},
        {"AIFF 32-bit", "i.aif", pcm(44100, 1, 32), "AIFF", "lpcm", 32, false, true, true},
        {"AIFC by its name", "i2.aifc", pcm(44100, 2, 16), "AIFC", "lpcm", 16, false, true, true},
        {"AIFF float becomes AIFC", "i3.aif", pcm(44100, 2, 32, true), "AIFC", "lpcm", 32, true, true, true},
        {"AIFF little-endian becomes AIFC", "j.aif", pcm(44100, 2, 16, false, false), "AIFC", "lpcm", 16, false, false, true},
        {"CAF 16-bit big-endian", "k.caf", pcm(44100, 2, 16), "caff", "lpcm", 16, false, true, true},
        {"CAF 24-bit little-endian", "l.caf", pcm(48000, 2, 24, false, false), "caff", "lpcm", 24, false, false, true},
        {"CAF 32-bit float", "m.caf", pcm(44100, 2, 32, true), "caff", "lpcm", 32, true, true, true},
        {"FLAC 16-bit", "n.flac", coded("flac", 44100, 2, 16), "FLAC", "flac", 16, false, false, true},
        {"FLAC 24-bit at 96 kHz", "o.flac", coded("flac", 96000, 2, 24), "FLAC", "flac", 24, false, false, true},
        {"M4A Apple Lossless 16-bit", "p.m4a", coded("alac", 44100, 2, 16), "m4af", "alac", 16, false, false, true},
        {"M4A Apple Lossless 24-bit", "q.m4a", coded("alac", 48000, 1, 24), "m4af", "alac", 24, false, false, true},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioFormat format{c.settings["AVSampleRateKey"].get<double>(), c.settings["AVNumberOfChannelsKey"].get<uint32_t>()};
        // An odd length, so that encoders end on a short frame.
        const AudioBuffer source = tone(format, 30001, 441, 0.7f);
        writeAudio(folder / c.file, c.settings, source);

        auto file = AudioFile::open(folder / c.file);
        const AudioFileFormat& read = file->fileFormat();
        EXPECT_EQ(read.container, c.container);
        EXPECT_EQ(read.formatID, c.formatID);
        EXPECT_EQ(read.sampleRate, format.sampleRate);
        EXPECT_EQ(read.channelCount, format.channelCount);
        EXPECT_EQ(read.bitsPerChannel, c.bits);
        EXPECT_EQ(read.isFloat, c.isFloat);
        EXPECT_EQ(read.isBigEndian, c.bigEndian);
        EXPECT_EQ(read.isSigned, c.isSigned);
        ASSERT_EQ(file->length(), 30001);

        const AudioBuffer back = readWhole(folder / c.file);
        ASSERT_EQ(back.frameLength(), 30001u);
        // Within half a step of the format's quantisation (floats come back exactly; 32-bit
        // integers are limited by the float mantissa).
        const float tolerance = c.isFloat ? 0.0f : c.bits == 32 ? 6e-8f : 0.5f / float(1u << (c.bits - 1)) + 1e-9f;
        EXPECT_LE(maxDifference(source, 0, back, 0, 30001), tolerance);
    }
    EXPECT_EQ(namesIn(folder.path()).size(), std::size(cases));  // no temporary file is left
}

TEST(AudioFileWriter, AACKeepsLengthRateAndTone) {
    TempFolder folder;
    for (const double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const fs::path path = folder / ("tone" + std::to_string(int(rate)) + ".m4a");
        const AudioBuffer source = tone(AudioFormat::stereo(rate), 50001, 440, 0.5f);
        writeAudio(path, {{"AVFormatIDKey", "aac "}, {"AVSampleRateKey", rate}, {"AVNumberOfChannelsKey", 2}, {"AVEncoderBitRateKey", 160000}},
                   source);

        auto file = AudioFile::open(path);
        EXPECT_EQ(file->fileFormat().container, "m4af");
        EXPECT_EQ(file->fileFormat().formatID, "aac ");
        EXPECT_EQ(file->fileFormat().bitsPerChannel, 0u);
        EXPECT_GT(file->fileFormat().bitRate, 100000u);
        EXPECT_EQ(file->fileFormat().sampleRate, rate);
        // The encoder's priming and padding are hidden: the length is what was written.
        EXPECT_EQ(file->length(), 50001);

        const AudioBuffer back = readWhole(path);
        ASSERT_EQ(back.frameLength(), 50001u);
        for (uint32_t c = 0; c < 2; ++c)
            EXPECT_NEAR(zeroCrossingFrequency(back.channel(c), 50001, rate), 440.0 * (c + 1), 0.5);
        // Time-aligned with the source (no priming offset): no other lag matches it better.
        const auto shifted = [&](int lag) {
            double sum = 0;
            for (uint32_t i = 5000; i < 45000; ++i) sum += std::pow(source.channel(0)[i] - back.channel(0)[i + lag], 2);
            return std::sqrt(sum / 40000);
        };
        int bestLag = 0;
        for (int lag = -64; lag <= 64; ++lag)
            if (shifted(lag) < shifted(bestLag)) bestLag = lag;
        EXPECT_EQ(bestLag, 0);
        EXPECT_LT(rmsDifference(source, back), 0.03);
    }
}

TEST(AudioFileWriter, BitRateSettingsChooseTheAACRate) {
    TempFolder folder;
    const AudioBuffer source = tone(AudioFormat::stereo(44100), 44100);
    const auto sizeWith = [&](const char* name, json extra) {
        json settings = {{"AVFormatIDKey", "aac "}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}};
        settings.update(extra);
        writeAudio(folder / name, settings, source);
        return fs::file_size(folder / name);
    };
    const auto low = sizeWith("low.m4a", {{"AVEncoderBitRateStrategyKey", "AVAudioBitRateStrategy_Constant"}, {"AVEncoderBitRateKey", 64000}});
    const auto high = sizeWith("high.m4a", {{"AVEncoderBitRateStrategyKey", "AVAudioBitRateStrategy_LongTermAverage"}, {"AVEncoderBitRateKey", 256000}});
    const auto vbrLow = sizeWith("vbr19.m4a", {{"AVEncoderBitRateStrategyKey", "AVAudioBitRateStrategy_Variable"}, {"AVEncoderAudioQualityForVBRKey", 19}});
    const auto vbrHigh = sizeWith("vbr127.m4a", {{"AVEncoderBitRateStrategyKey", "AVAudioBitRateStrategy_Variable"}, {"AVEncoderAudioQualityForVBRKey", 127}});
    EXPECT_LT(low * 2, high);
    EXPECT_LT(vbrLow * 2, vbrHigh);
}

TEST(AudioFileWriter, RefusesBuffersOfAnotherRateOrChannelCount) {
    TempFolder folder;
    const fs::path path = folder / "take.wav";
    AudioFileWriter writer(path, pcmSettings(44100, 2, 24));
    EXPECT_EQ(writer.processingFormat(), AudioFormat::stereo(44100));
    writer.write(tone(AudioFormat::stereo(44100), 1000));
    const std::string wrongRate = errorOf([&] { writer.write(tone(AudioFormat::stereo(48000), 1000)); });
    EXPECT_NE(wrongRate.find("take.wav"), std::string::npos) << wrongRate;
    EXPECT_NE(errorOf([&] { writer.write(tone(AudioFormat::mono(44100), 1000)); }), "");
    EXPECT_NE(errorOf([&] { writer.write(tone({44100, 4}, 1000)); }), "");
    // What was written before the refused buffers is kept.
    writer.finish();
    EXPECT_EQ(AudioFile::open(path)->length(), 1000);
}

TEST(AudioFileWriter, NeverReplacesAFileUnlessAsked) {
    TempFolder folder;
    const fs::path path = folder / "keep.wav";
    writeText(path, "precious");
    const AudioBuffer buffer = tone(AudioFormat::mono(44100), 100);

    // The default policy refuses at once and leaves the old file alone.
    try {
        AudioFileWriter writer(path, pcmSettings(44100, 1, 16));
        FAIL() << "an existing file was not refused";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::writeFileExists);
    }
    EXPECT_EQ(readText(path), "precious");

    // A file that appears while the writer works is not replaced either.
    const fs::path late = folder / "late.wav";
    {
        AudioFileWriter writer(late, pcmSettings(44100, 1, 16));
        writer.write(buffer);
        writeText(late, "arrived first");
        try {
            writer.finish();
            FAIL() << "finish replaced a file that appeared meanwhile";
        } catch (const FileError& e) {
            EXPECT_EQ(e.code(), FileError::writeFileExists);
        }
    }
    EXPECT_EQ(readText(late), "arrived first");

    // With `replace` the new file takes the old one's place.
    AudioFileWriter writer(path, pcmSettings(44100, 1, 16), ExistingFilePolicy::replace);
    writer.write(buffer);
    writer.finish();
    EXPECT_EQ(AudioFile::open(path)->length(), 100);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"keep.wav", "late.wav"}));
}

TEST(AudioFileWriter, FileAppearsOnlyWhenFinishedAndNothingIsLeftOtherwise) {
    TempFolder folder;
    const AudioBuffer buffer = tone(AudioFormat::stereo(44100), 5000);
    for (const char* name : {"unfinished.wav", "unfinished.m4a", "unfinished.flac"}) {
        SCOPED_TRACE(name);
        const std::string extension = fs::path(name).extension().string();
        json settings = extension == ".m4a"    ? json{{"AVFormatIDKey", "aac "}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}}
                        : extension == ".flac" ? json{{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}}
                                               : pcmSettings(44100, 2, 16);
        {
            AudioFileWriter writer(folder / name, settings);
            writer.write(buffer);
            EXPECT_FALSE(fs::exists(folder / name));
            EXPECT_EQ(namesIn(folder.path()).size(), 1u);  // the hidden temporary sibling
            EXPECT_EQ(namesIn(folder.path())[0].front(), '.');
        }
        EXPECT_TRUE(namesIn(folder.path()).empty());
    }
}

TEST(AudioFileWriter, RefusesSettingsItCannotWriteNamingTheFile) {
    struct Case {
        const char* name;
        const char* file;
        json settings;
        const char* fragment;
    };
    const Case cases[] = {
        {"MP3 is not written here", "x.mp3", pcmSettings(44100, 2, 16), "not \u201C.mp3\u201D files"},
        {"no extension", "noext", pcmSettings(44100, 2, 16), "Tonalith writes"},
        {"PCM in an M4A", "x.m4a", pcmSettings(44100, 2, 16), "holds AAC or Apple Lossless"},
        {"AAC in a WAV", "x.wav", {{"AVFormatIDKey", "aac "}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}}, "holds PCM"},
        {"12-bit PCM", "x.wav", pcmSettings(44100, 2, 12), "not 12-bit"},
        {"16-bit float", "x.caf", pcmSettings(44100, 2, 16, true), "floating point"},
        {"32-bit FLAC", "x.flac", {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}, {"AVEncoderBitDepthHintKey", 32}}, "not 32"},
        {"nine-channel FLAC", "x.flac", {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 9}}, "at most 8 channels"},
        {"AAC at 4 kHz", "x.m4a", {{"AVFormatIDKey", "aac "}, {"AVSampleRateKey", 4000}, {"AVNumberOfChannelsKey", 1}}, "4000 Hz"},
        {"no sample rate", "x.wav", {{"AVFormatIDKey", "lpcm"}, {"AVNumberOfChannelsKey", 2}}, "sample rate"},
        {"no channels", "x.wav", {{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 0}}, "channel count"},
        {"65 channels", "x.wav", pcmSettings(44100, 65, 16), "channel count"},
        {"Vorbis", "x.caf", {{"AVFormatIDKey", "vorb"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}}, "cannot encode"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = errorOf([&] { AudioFileWriter(folder / c.file, c.settings); });
        EXPECT_NE(message.find(std::string("\u201C") + c.file + "\u201D"), std::string::npos) << message;
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
    }
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST(AudioFileWriter, CopiesTheFormatOfASourceFile) {
    TempFolder folder;
    const AudioBuffer source = tone(AudioFormat::stereo(48000), 20000);
    struct Case {
        const char* name;
        json settings;
    };
    const Case cases[] = {
        {"a.wav", pcmSettings(48000, 2, 8)},
        {"b.aif", pcmSettings(48000, 2, 24)},
        {"c.caf", pcmSettings(48000, 2, 32, true)},
        {"d.flac", {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 48000}, {"AVNumberOfChannelsKey", 2}, {"AVEncoderBitDepthHintKey", 24}}},
        {"e.m4a", {{"AVFormatIDKey", "alac"}, {"AVSampleRateKey", 48000}, {"AVNumberOfChannelsKey", 2}, {"AVEncoderBitDepthHintKey", 24}}},
        {"f.m4a", {{"AVFormatIDKey", "aac "}, {"AVSampleRateKey", 48000}, {"AVNumberOfChannelsKey", 2}, {"AVEncoderBitRateKey", 96000}}},
    };
    fs::create_directory(folder / "copies");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAudio(folder / c.name, c.settings, source);
        const AudioFileFormat original = AudioFile::open(folder / c.name)->fileFormat();
        auto writer = AudioFileWriter::withFormatOf(folder / "copies" / c.name, original);
        writer->write(source);
        writer->finish();
        AudioFileFormat copy = AudioFile::open(folder / "copies" / c.name)->fileFormat();
        EXPECT_EQ(copy.container, original.container);
        EXPECT_EQ(copy.formatID, original.formatID);
        EXPECT_EQ(copy.sampleRate, original.sampleRate);
        EXPECT_EQ(copy.channelCount, original.channelCount);
        EXPECT_EQ(copy.bitsPerChannel, original.bitsPerChannel);
        EXPECT_EQ(copy.isFloat, original.isFloat);
        EXPECT_EQ(copy.isBigEndian, original.isBigEndian);
        EXPECT_EQ(copy.isSigned, original.isSigned);
        if (original.formatID == "aac ") EXPECT_GT(copy.bitRate, 0u);  // the encoder's average, not exact
        else EXPECT_EQ(copy.settings(), original.settings());
    }
}

TEST(AudioFileWriter, FileFormatSettingsUseTheWriterKeys) {
    AudioFileFormat pcm;
    pcm.formatID = "lpcm";
    pcm.sampleRate = 44100;
    pcm.channelCount = 2;
    pcm.bitsPerChannel = 24;
    pcm.isBigEndian = true;
    EXPECT_EQ(pcm.settings(), (json{{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", 44100.0}, {"AVNumberOfChannelsKey", 2},
                                    {"AVLinearPCMBitDepthKey", 24}, {"AVLinearPCMIsFloatKey", false},
                                    {"AVLinearPCMIsBigEndianKey", true}, {"AVLinearPCMIsNonInterleaved", false}}));
    AudioFileFormat aac;
    aac.formatID = "aac ";
    aac.sampleRate = 48000;
    aac.channelCount = 1;
    aac.bitRate = 128000;
    EXPECT_EQ(aac.settings(), (json{{"AVFormatIDKey", "aac "}, {"AVSampleRateKey", 48000.0}, {"AVNumberOfChannelsKey", 1},
                                    {"AVEncoderBitRateKey", 128000}}));
}

// Another run's sweep must never take a file still being written for a leftover.
TEST(AudioFileWriter, ASweepWhileWritingLeavesTheTemporaryToTheWriter) {
    TempFolder folder;
    const AudioFormat format = AudioFormat::stereo(44100);
    for (const char* name : {"kick.wav", "kick.m4a", "kick.flac"}) {
        SCOPED_TRACE(name);
        const std::string extension = std::filesystem::path(name).extension().string();
        const json settings = extension == ".m4a"    ? json{{"AVFormatIDKey", "aac "}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}}
                              : extension == ".flac" ? json{{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}}
                                                     : pcmSettings(44100, 2, 16, false);
        AudioFileWriter writer(folder / name, settings, ExistingFilePolicy::refuse);
        writer.write(tone(format, 4410, 441));
        EXPECT_EQ(removeAbandonedTemporaries(folder.path()), 0u);
        writer.write(tone(format, 4410, 441));
        writer.finish();
        EXPECT_GT(AudioFile::open(folder / name)->length(), 0);
    }
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"kick.flac", "kick.m4a", "kick.wav"}));
}
