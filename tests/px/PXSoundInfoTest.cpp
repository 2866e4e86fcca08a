#include "px/PXSoundInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>

#include "ChunkFixtures.h"
#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "platform/ExtendedAttributes.h"
#include "px/TLUtilities.h"
#include "support/TestSupport.h"

using namespace px;
using namespace px::test;
namespace fs = std::filesystem;

namespace {

std::string codeText(uint32_t code)
{
    return code == 0 ? "0" : fourCCText(code);
}

// Sixteen bytes whose 8-15 are the given marker.
Bytes headWith(const std::string& at0, const std::string& at8)
{
    Bytes b = text(at0);
    b.resize(8, 'x');
    append(b, text(at8));
    b.resize(std::max<size_t>(b.size(), 16), 0);
    return b;
}

// MPEG-1 layer III frames (128 kbit/s, 44.1 kHz) with silent payload: a bare MP3 stream.
Bytes mpegFrames(int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i) {
        append(b, Bytes{0xFF, 0xFB, 0x90, 0x00});
        putZeros(b, 413);
    }
    return b;
}

// A 16-bit stereo CAF at 8 kHz with `frames` frames.
Bytes caf(uint32_t frames)
{
    Bytes b = text("caff");
    putBE16(b, 1);
    putBE16(b, 0);
    putText(b, "desc");
    putBE64(b, 32);
    putBE64(b, std::bit_cast<uint64_t>(8000.0));
    putText(b, "lpcm");
    putBE32(b, 0x0E);
    putBE32(b, 4);
    putBE32(b, 1);
    putBE32(b, 2);
    putBE32(b, 16);
    putText(b, "data");
    putBE64(b, 4 + uint64_t(frames) * 4);
    putZeros(b, 4 + size_t(frames) * 4);
    return b;
}

Bytes aifc(uint32_t frames)
{
    Bytes comm = commBody(1, frames, 16, 22050);
    putText(comm, "NONE");
    comm.push_back(0);
    comm.push_back(0);
    Bytes body = text("AIFC");
    append(body, chunkBytes({"COMM", comm}, false));
    Bytes ssnd(8, 0);
    putZeros(ssnd, size_t(frames) * 2);
    append(body, chunkBytes({"SSND", ssnd}, false));
    Bytes b = text("FORM");
    putBE32(b, static_cast<uint32_t>(body.size()));
    append(b, body);
    return b;
}

}  // namespace

TEST(SoundInfo, FormatByEndingThenSniffingThenTheService)
{
    struct Case { const char* name; Bytes bytes; const char* expected; bool usable; };
    const Case cases[] = {
        {"Loop.RX2", {}, "REX ", true},  // by the ending even when empty
        {"Loop.bin", headWith("", "REX2HEAD"), "REX ", true},
        {"Other.bin", headWith("", "REX2BODY"), "0", false},
        {"song", headWith("ID3\x04", "xxxxxxxx"), ".mp3", true},
        {"tagged", headWith("TAG", "xxxxxxxx"), ".mp3", true},
        {"voice", headWith(std::string("\0\0\0\x20" "ftyp", 8), "M4A "), "aac ", true},
        {"LOUD.MP3", {}, ".mp3", true},
        {"a.flac", {}, "FLAC", true},
        {"a.oga", {}, "OGG ", true},
        {"a.OGG", {}, "OGG ", true},
        {"a.mp2", {}, ".mp2", true},
        {"a.m4a", {}, "aac ", true},
        {"a.mid", {}, "MIDI", true},
        {"a.sysex", {}, "SYSX", true},
        {"short", text("ID3ab"), "0", false},  // fewer than 16 bytes cannot be sniffed
        {"kick.wav", wav(), "WAVE", true},
        {"pad.aif", aiff(), "AIFF", true},
        {"notes.txt", text("nothing audible in here at all"), "0", false},
        {"bare", mpegFrames(40), "USPT", false},  // the service opens it but knows no bit depth
    };
    tl::test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(folder / c.name, c.bytes).string();
        uint32_t format = 1;
        AudioStreamBasicDescription description;
        int64_t size = 1;
        EXPECT_EQ(PXSoundInfo::audioFileAudioStreamBasicDescription(path, &description, &format, &size, nullptr),
                  c.usable);
        EXPECT_EQ(codeText(format), c.expected);
        uint32_t onlyFormat = 1;
        PXSoundInfo::audioFileAudioStreamBasicDescription(path, nullptr, &onlyFormat, nullptr, nullptr);
        // Without a description or size asked for, the service is not opened and "USPT" cannot arise.
        EXPECT_EQ(codeText(onlyFormat), std::string(c.expected) == "USPT" ? "MPG3" : c.expected);
    }
}

TEST(SoundInfo, PcmWavFacts)
{
    tl::test::TempFolder folder;
    const std::string path = writeFile(folder / "Kick.wav", wav({}, {}, 441000)).string();
    PXSoundInfo info(path);
    EXPECT_TRUE(info.didReadProperties());
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(codeText(info.fileFormat()), "WAVE");
    EXPECT_TRUE(info.isPXNative());
    EXPECT_FALSE(info.isEncoded());
    EXPECT_EQ(info.sampleRate(), 44100);
    EXPECT_EQ(info.channels(), 2u);
    EXPECT_EQ(info.bits(), 16u);
    EXPECT_EQ(info.dataSize(), 441000);
    EXPECT_EQ(info.packetCount(), 110250u);
    EXPECT_EQ(info.numberOfSamples(), 110250);
    EXPECT_DOUBLE_EQ(info.totalSeconds(), 2.5);
    EXPECT_EQ(info.totalSecondsString(), "00:00:02.500");
    EXPECT_TRUE(info.isGreaterThanOneTenthSecond());
    EXPECT_EQ(info.fileSize(), static_cast<double>(fs::file_size(path)));
    EXPECT_TRUE(info.modDate().has_value());
    EXPECT_FALSE(info.hasTypeCreatorCode());

    EXPECT_EQ(PXSoundInfo::numberOfSamples(path), 220500);
    EXPECT_EQ(PXSoundInfo::fileSizeWhenConvertedTo32BitFloats(path), 220500 * 32);
    EXPECT_DOUBLE_EQ(PXSoundInfo::totalSecondsFromFile(path), 2.5);
    EXPECT_EQ(PXSoundInfo::extensionForFile(path), "wav");
    double rate = 0;
    uint32_t channels = 0, bits = 0, format = 0, formatID = 0;
    int64_t size = 0;
    PXSoundInfo::audioFileInfo(path, &rate, &channels, &bits, &format, &size, &formatID);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(size, 441000);
    EXPECT_EQ(codeText(formatID), "lpcm");
}

TEST(SoundInfo, FamilyFlags)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* format;
        bool native, encoded, caf;
        double seconds;
        const char* flag;  // the one family flag that must be set, if any
    };
    const Case cases[] = {
        {"pad.aif", aiff({}, 22050), "AIFF", true, false, false, 0.5, nullptr},
        {"pad.aifc", aifc(11025), "AIFC", true, true, false, 0.5, nullptr},
        {"pad.caf", caf(4000), "caff", true, true, true, 0.5, nullptr},
        {"beat.mid", text("MThd"), "MIDI", false, false, false, 0, "midi"},
        {"dump.syx", {}, "SYSX", false, false, false, 0, "sysex"},
        {"voice.ogg", {}, "OGG ", false, false, false, 0, "ogg"},
        {"kit.flac", {}, "FLAC", false, false, false, 0, "flac"},
        {"break.rx2", {}, "REX ", false, false, false, 0, "rex"},
        {"song.mp3", {}, ".mp3", false, true, false, 0, nullptr},  // known by its ending: never opened
        {"bare", mpegFrames(40), "USPT", false, false, false, 0, "unsupported"},
    };
    tl::test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PXSoundInfo info(writeFile(folder / c.name, c.bytes).string());
        EXPECT_EQ(codeText(info.fileFormat()), c.format);
        EXPECT_EQ(info.isPXNative(), c.native);
        EXPECT_EQ(info.isEncoded(), c.encoded);
        EXPECT_EQ(info.isCAF(), c.caf);
        EXPECT_NEAR(info.totalSeconds(), c.seconds, 1e-9);
        const std::string flag = c.flag ? c.flag : "";
        EXPECT_EQ(info.isMidi(), flag == "midi");
        EXPECT_EQ(info.isSysex(), flag == "sysex");
        EXPECT_EQ(info.isOGG(), flag == "ogg");
        EXPECT_EQ(info.isFLAC(), flag == "flac");
        EXPECT_EQ(info.isREX(), flag == "rex");
        EXPECT_EQ(info.isUnsupportedFormat(), flag == "unsupported");
    }
}

TEST(SoundInfo, PlayAndProcessDecisions)
{
    tl::test::TempFolder folder;
    const std::string six = writeFile(folder / "surround.wav", wav({}, {}, 48, pcmFormat(6, 48000, 16))).string();
    const std::string aif = writeFile(folder / "stereo.aif", aiff()).string();
    const std::string noExtension = writeFile(folder / "stereo", aiff()).string();
    const std::string id3 = writeFile(folder / "song", headWith("ID3\x04", "xxxxxxxx")).string();
    const std::string text = writeFile(folder / "notes.txt", px::test::text("nothing audible in here")).string();
    const std::string movie = writeFile(folder / "clip.mov", wav()).string();

    struct Case { const std::string& path; bool play, process; };
    const std::string flac = (folder / "kit.flac").string(), mp3 = (folder / "a.mp3").string();
    const std::string network = "http://example.com/a.wav";
    const Case cases[] = {
        {six, true, false},  // more than two channels cannot be processed
        {aif, true, true},
        {noExtension, true, true},
        {id3, true, true},
        {text, false, false},
        {movie, false, true},
        {flac, true, false},
        {mp3, true, true},
        {network, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PXSoundInfo::canPlayFile(c.path), c.play);
        EXPECT_EQ(PXSoundInfo::canProcessFile(c.path), c.process);
    }
    EXPECT_FALSE(PXSoundInfo::canPlayFile(noExtension, true, nullptr));
    uint32_t format = 0;
    EXPECT_TRUE(PXSoundInfo::canPlayFile(noExtension, false, &format));
    EXPECT_EQ(codeText(format), "AIFF");
    EXPECT_FALSE(PXSoundInfo::canPlayFile(""));

    std::vector<std::string> playable{"already"};
    PXSoundInfo::filterPlayableFiles({six, text, folder.path().string(), (folder / "gone.wav").string(), aif},
                                     playable);
    EXPECT_EQ(playable, (std::vector<std::string>{"already", six, aif}));
}

TEST(SoundInfo, PathsThatAreNotSoundFiles)
{
    PXSoundInfo network("smb://server/share/Kick.wav");
    EXPECT_TRUE(network.isNetworkURL());
    EXPECT_TRUE(network.isEncoded());
    EXPECT_EQ(network.url(), "smb://server/share/Kick.wav");
    EXPECT_FALSE(network.exists());
    EXPECT_TRUE(network.didReadProperties());

    tl::test::TempFolder folder;
    PXSoundInfo directory(folder.path().string());
    EXPECT_TRUE(directory.exists());
    EXPECT_TRUE(directory.isFolderOrBundle());
    EXPECT_EQ(directory.fileFormat(), 0u);
    EXPECT_FALSE(directory.isPXNative());

    PXSoundInfo missing((folder / "gone.wav").string());
    EXPECT_FALSE(missing.exists());
    EXPECT_EQ(missing.fileFormat(), 0u);
    EXPECT_TRUE(missing.didReadProperties());

    EXPECT_EQ(PXSoundInfo::soundInfo(""), nullptr);
    const PXSoundInfo lazy = PXSoundInfo::lazySoundInfo();
    EXPECT_TRUE(lazy.exists());
    EXPECT_FALSE(lazy.didReadProperties());
    EXPECT_EQ(lazy.filename(), "");
    EXPECT_FALSE(PXSoundInfo::isAccessibleFromSandbox((folder / "gone.wav").string()));
    EXPECT_TRUE(PXSoundInfo::isAccessibleFromSandbox(folder.path().string()));
}

TEST(SoundInfo, TypeAndCreatorComeFromTheFileAttributes)
{
    tl::test::TempFolder folder;
    const std::string path = writeFile(folder / "Kick.wav", wav()).string();
    if (!tl::ExtendedAttributes::supportsUserAttributes(path))
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    ASSERT_EQ(TLUtilities::setTypeCreatorToFormat(path, fourCC("WAVE")), 0);
    PXSoundInfo info(path);
    EXPECT_EQ(codeText(info.typeCode()), "WAVE");
    EXPECT_EQ(codeText(info.creatorCode()), "QRLD");
    EXPECT_TRUE(info.hasTypeCreatorCode());
}

TEST(SoundInfo, SMPTEText)
{
    struct Case { uint64_t samples; uint32_t rate; double sampleRate; const char* expected; };
    const Case cases[] = {
        {48000, 1, 48000, "00:00:01:00"},
        {48000 * 3661ull, 0, 48000, "01:01:01:00"},
        {47000, 4, 48000, "00:00:00:29"},  // 2937.5 hundredths round up to 2938
        {48000, 2, 48000, "00:00:00:29"},  // 29.97 frames in a second of 30 labels
        {2880000, 3, 48000, "00:01:00:00"},  // one minute: two labels dropped
        {44100, 4, 44100, "00:00:01:00"},
        {48000, 6, 48000, ""},
        {48000, 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        EXPECT_EQ(PXSoundInfo::convertSamplesToSMPTEString(c.samples, c.rate, c.sampleRate), c.expected);
    }
}

TEST(SoundInfo, SecondsText)
{
    struct Case { double seconds; const char* expected; };
    const Case cases[] = {
        {0, "00:00:00.000"},
        {3725.0004, "01:02:05.001"},  // milliseconds round up
        {90000, "01:00:00.000"},      // whole days are dropped
        {59.9999, "00:00:59.999"},    // at most 999
        {2.5, "00:00:02.500"},
        {std::nan(""), "00:00:00.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(PXSoundInfo::convertSecondsToString(c.seconds), c.expected);
    }
}

TEST(SoundInfo, OpenAndCreateThroughTheService)
{
    tl::test::TempFolder folder;
    std::unique_ptr<AudioFileService> opened;
    EXPECT_EQ(PXAudioFileOpen("", opened, false), 0);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(PXAudioFileOpen((folder / "gone.wav").string(), opened, false), audiofile::kFileNotFound);

    AudioStreamBasicDescription description;
    description.sampleRate = 22050;
    description.formatID = fourCC("lpcm");
    description.formatFlags = audiofile::kFormatFlagIsSignedInteger | audiofile::kFormatFlagIsPacked;
    description.channelsPerFrame = 1;
    description.bitsPerChannel = 24;
    description.framesPerPacket = 1;
    description.bytesPerFrame = description.bytesPerPacket = 3;
    const std::string target = (folder / "New.wav").string();
    std::unique_ptr<tl::AudioFileWriter> writer;
    ASSERT_EQ(PXAudioFileCreate(target, fourCC("WAVE"), description, writer), 0);
    ASSERT_NE(writer, nullptr);
    writer->finish();
    ASSERT_EQ(PXAudioFileOpen(target, opened, false), 0);
    EXPECT_EQ(codeText(opened->fileFormat()), "WAVE");
    EXPECT_EQ(opened->dataFormat()->bitsPerChannel, 24u);
    EXPECT_EQ(opened->dataFormat()->sampleRate, 22050);

    std::unique_ptr<tl::AudioFileWriter> again;
    EXPECT_EQ(PXAudioFileCreate(target, fourCC("WAVE"), description, again), -48);  // never replaces
    EXPECT_EQ(PXAudioFileCreate((folder / "Other.wav").string(), fourCC("AIFF"), description, again),
              audiofile::kParamErr);
    EXPECT_EQ(again, nullptr);
}

// Real sounds from Debian packages (hydrogen-drumkits, sound-theme-freedesktop); skipped when
// they are not installed. The length is checked against the audio layer's own reader.
TEST(SoundInfo, RealPackagedSounds)
{
    const fs::path drumkits = "/usr/share/hydrogen/data/drumkits";
    const fs::path theme = "/usr/share/sounds/freedesktop/stereo";
    if (!fs::is_directory(drumkits) && !fs::is_directory(theme))
        GTEST_SKIP() << "hydrogen-drumkits and sound-theme-freedesktop are not installed";

    std::map<std::string, int> checked;
    auto visit = [&](const fs::path& file) {
        std::string ext = file.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (checked[ext] >= (ext == ".flac" || ext == ".oga" ? 3 : 1000))
            return;
        if (ext != ".wav" && ext != ".aiff" && ext != ".flac" && ext != ".oga")
            return;
        SCOPED_TRACE(file.string());
        PXSoundInfo info(file.string());
        EXPECT_TRUE(PXSoundInfo::canPlayFile(file.string()));
        if (ext == ".wav" || ext == ".aiff") {
            // Some kits hold AIFF data under a .wav name: the container decides, as the reader sees it.
            const auto audio = tl::AudioFile::open(file);
            EXPECT_EQ(codeText(info.fileFormat()), audio->fileFormat().container);
            EXPECT_TRUE(info.isPXNative());
            EXPECT_EQ(info.sampleRate(), audio->fileFormat().sampleRate);
            EXPECT_EQ(info.channels(), audio->fileFormat().channelCount);
            EXPECT_NEAR(info.totalSeconds(), double(audio->length()) / audio->fileFormat().sampleRate, 1e-6);
            EXPECT_EQ(info.numberOfSamples(), audio->length());
            EXPECT_EQ(PXSoundInfo::canProcessFile(file.string()), audio->fileFormat().channelCount <= 2);
        } else if (ext == ".flac") {
            EXPECT_TRUE(info.isFLAC());
            EXPECT_FALSE(PXSoundInfo::canProcessFile(file.string()));
        } else if (ext == ".oga") {
            EXPECT_TRUE(info.isOGG());
            EXPECT_EQ(PXSoundInfo::extensionForFile(file.string()), "ogg");
        }
        ++checked[ext];
    };
    for (const fs::path& root : {drumkits, theme}) {
        std::error_code error;
        if (!fs::is_directory(root, error))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root, error))
            if (entry.is_regular_file())
                visit(entry.path());
    }
    EXPECT_GT(checked.size(), 0u);
}
