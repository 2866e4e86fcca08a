#include <gtest/gtest.h>
#include <sys/stat.h>

#include "MetadataFixtures.h"
#include "mcp/MCPTool.h"
#include "metadata/PXXMLBlock.h"
#include "platform/ExtendedAttributes.h"
#include "platform/ModificationTime.h"
#include "px/ByteSource.h"
#include "px/ChunkScanner.h"
#include "px/FourCharCode.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
using EmbeddedMetadata::Fields;
using px::test::readFile;
using px::test::wav;
using px::test::writeFile;

namespace {

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// The payload of the first chunk with that ID, read through the framework's scanner.
std::optional<std::string> chunk(const std::filesystem::path& file, const char* id, bool littleEndian = true) {
    const auto source = px::FileByteSource::open(file.string(), false);
    const px::ChunkScanner scanner(*source, littleEndian);
    const auto bytes = scanner.copy(px::fourCC(id));
    if (!bytes) return std::nullopt;
    return std::string(bytes->text(), bytes->size);
}

}  // namespace

TEST(EmbeddedMetadataWrite, MergesFieldsIntoTheOwnChunkAndKeepsTheFilesAttributes) {
    TempFolder folder;
    const std::string old = EmbeddedMetadata::pxxmlText({{"BPM", "98"}, {"Notes", "old"}, {"Mood", "calm"}});
    const auto file = writeFile(folder / "loop.WAV", wav({{"PXMD", bytesOf(old)}}));
    setModificationTime(file, 1600000000, 250000000);
    ::chmod(file.c_str(), 0640);
    const bool attributes = ExtendedAttributes::supportsUserAttributes(file);
    if (attributes) ExtendedAttributes::setComment(file, "keep me");
    const Fields given = {{"bpm", "120"}, {"Notes", ""}, {"Genre", "   "}, {"key", " Am "}, {"Take 2", "x"}};
    const Fields merged = EmbeddedMetadata::writeFields(file, given);
    // Another writer's element comes back under its name as the chunk holds it.
    const Fields expected = {{"BPM", "120"}, {"Key", " Am "}, {"MOOD", "calm"}, {"Take 2", "x"}};
    EXPECT_EQ(merged, expected);
    // The field with a space in its name is written but not found again.
    EXPECT_EQ(EmbeddedMetadata::readPXMDChunk(file), (Fields{{"BPM", "120"}, {"Key", " Am "}, {"MOOD", "calm"}}));
    EXPECT_NE(chunk(file, "PXMD")->find("<MOOD>calm</MOOD><TAKE 2>x</TAKE 2>"), std::string::npos);
    EXPECT_EQ(modificationSeconds(file), 1600000000.25);
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (attributes) {
        EXPECT_EQ(ExtendedAttributes::comment(file), "keep me");
    }
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"loop.WAV"});

    // Removing the last fields still leaves a chunk with the header and the closing tag.
    EmbeddedMetadata::writeFields(file, {{"BPM", ""}, {"Key", ""}, {"MOOD", ""}, {"Take 2", ""}});
    EXPECT_EQ(*chunk(file, "PXMD"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PXXML><PXXML_VERSION>1.0</PXXML_VERSION></PXXML>");
}

TEST(EmbeddedMetadataWrite, RefusesWhatItCannotWriteAndLeavesTheFileAlone) {
    TempFolder folder;
    const auto mp3 = writeFile(folder / "song.mp3", px::test::mp3(2));
    EXPECT_EQ(messageOf([&] { EmbeddedMetadata::writeFields(mp3, {{"BPM", "1"}}); }),
              "only WAV and AIFF files carry embedded metadata \u2014 song.mp3 is mp3");
    const auto locked = writeFile(folder / "locked.wav", wav());
    ::chmod(locked.c_str(), 0444);
    EXPECT_THROW(EmbeddedMetadata::writeFields(locked, {{"BPM", "1"}}), FileError);
    EXPECT_EQ(readFile(locked), wav());

    Bytes rf64 = wav();
    std::copy_n("RF64", 4, rf64.begin());
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"rf64.wav", rf64, "rf64.wav is an RF64 file (over 4 GB); its fields can't be written here yet"},
        {"cut.wav", wav({}, {{"LIST", Bytes(10, 'a'), 5000}}),
         "cut.wav is damaged: its \u201CLIST\u201D chunk claims 5000 bytes but the file ends after 10"},
        {"huge.aif", px::test::aiff({{"ANNO", Bytes(4, 'a'), 0xFFFFFFF0u}}),
         "huge.aif is damaged: its \u201CANNO\u201D chunk claims 4294967280 bytes but the file ends after"},
        {"noise.wav", [] {
             Bytes b = wav({}, {}, 0);  // an unfinished recording: audio behind a data size of 0
             px::test::append(b, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
             const uint32_t size = static_cast<uint32_t>(b.size() - 8);
             for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(size >> (8 * i));
             return b;
         }(),
         "noise.wav is damaged: the chunk header at byte 44 is not readable"},
        {"text.wav", bytesOf("hello, this is not a sound file"), "text.wav isn't a WAV or AIFF file Tonalith can write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = writeFile(folder / c.name, c.bytes);
        EXPECT_EQ(messageOf([&] { EmbeddedMetadata::writeFields(file, {{"BPM", "1"}}); }).rfind(c.message, 0), 0u);
        EXPECT_EQ(readFile(file), c.bytes);
    }
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"cut.wav", "huge.aif", "locked.wav", "noise.wav",
                                                                 "rf64.wav", "song.mp3", "text.wav"}));
}

TEST(EmbeddedMetadataWrite, BroadcastDescriptionKeepsOrMakesTheBextChunk) {
    TempFolder folder;
    const auto fresh = writeFile(folder / "fresh.wav", wav());
    const Fields read = EmbeddedMetadata::writeUCS({{"Description", "Door slam"}, {"Other", "ignored"}}, fresh);
    const std::string made = *chunk(fresh, "bext");
    ASSERT_EQ(made.size(), 602u);
    EXPECT_EQ(read.at("Description"), "Door slam");
    EXPECT_EQ(read.at("Originator"), "Tonalith");
    EXPECT_EQ(read.at("Origination Date").size(), 10u);
    EXPECT_EQ(read.at("Origination Time").size(), 8u);
    EXPECT_EQ(made[346], 1);
    EXPECT_FALSE(chunk(fresh, "iXML"));

    Bytes long700(700, 0);
    std::copy_n("Recorder", 8, long700.begin() + 256);
    long700[338] = 7;
    std::copy_n("A=PCM", 5, long700.begin() + 602);
    const auto kept = writeFile(folder / "kept.wav", wav({{"bext", long700}}));
    EmbeddedMetadata::writeUCS({{"Description", std::string(300, 'd')}}, kept);
    const std::string rewritten = *chunk(kept, "bext");
    ASSERT_EQ(rewritten.size(), 700u);
    EXPECT_EQ(rewritten.substr(0, 256), std::string(256, 'd'));
    EXPECT_EQ(rewritten.substr(256), std::string(long700.begin() + 256, long700.end()));

    // A character cut at byte 256 never makes the field longer.
    std::string accents(255, 'a');
    accents += "\u00E9\u00E9";
    EmbeddedMetadata::writeUCS({{"Description", accents}}, kept);
    EXPECT_EQ(chunk(kept, "bext")->substr(0, 255), std::string(255, 'a'));
}

TEST(EmbeddedMetadataWrite, UCSFieldsGoIntoTheIXMLUserElement) {
    installSmallUCSTable();
    TempFolder folder;
    const auto plain = writeFile(folder / "plain.wav", wav());
    const Fields read = EmbeddedMetadata::writeUCS({{"UCS CatID", "DOORWood"}, {"UCS FX Name", "Slam & Bang"}}, plain);
    EXPECT_EQ(*chunk(plain, "iXML"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n<IXML_VERSION>2.10</IXML_VERSION>\n<USER>\n"
              "<CATID>DOORWood</CATID>\n<CATEGORY>DOORS</CATEGORY>\n<SUBCATEGORY>WOOD</SUBCATEGORY>\n"
              "<CATEGORYFULL>DOORS-WOOD</CATEGORYFULL>\n<FXNAME>Slam &amp; Bang</FXNAME>\n</USER>\n</BWFXML>");
    EXPECT_EQ(read.at("UCS FX Name"), "Slam & Bang");
    EXPECT_EQ(read.at("UCS Category"), "DOORS \u00B7 WOOD");

    // Blank CatID removes the category elements; one outside USER is changed where it stands.
    EmbeddedMetadata::writeUCS({{"UCS CatID", "  "}, {"UCS FX Name", "Creak"}}, plain);
    const std::string cleared = *chunk(plain, "iXML");
    EXPECT_EQ(cleared.find("CATID"), std::string::npos);
    EXPECT_EQ(cleared.find("CATEGORY"), std::string::npos);
    EXPECT_NE(cleared.find("<FXNAME>Creak</FXNAME>"), std::string::npos);
    Bytes padded = bytesOf("<BWFXML><CATID>RAIN</CATID><USER></USER></BWFXML>");
    padded.insert(padded.end(), 3, 0);
    const auto outside = writeFile(folder / "outside.wav", wav({{"iXML", padded}}));
    EmbeddedMetadata::writeUCS({{"UCS CatID", "AIRBlow"}}, outside);
    EXPECT_EQ(chunk(outside, "iXML")->substr(0, 30), "<BWFXML><CATID>AIRBlow</CATID>");

    const Bytes before = readFile(plain);
    EXPECT_EQ(messageOf([&] { EmbeddedMetadata::writeUCS({{"UCS CatID", " doorwood "}, {"Description", "x"}}, plain); }),
              "\u201Cdoorwood\u201D isn't a UCS CatID \u2014 the CatIDs are listed in UCS 8.2.1 (e.g. DOORWood, AMBFant)");
    EXPECT_EQ(messageOf([&] { EmbeddedMetadata::writeUCS({{"UCS CatID", "DOORWood"}}, writeFile(folder / "a.aif", px::test::aiff())); }),
              "Broadcast WAV and UCS fields go into WAV files \u2014 a.aif is aif");
    EXPECT_EQ(messageOf([&] { EmbeddedMetadata::writeUCS({{"Description", "x"}}, writeFile(folder / "t.wav", bytesOf("RIFF....AVI "))); }),
              "t.wav isn't a WAV file Tonalith can read");
    EXPECT_EQ(EmbeddedMetadata::writeUCS({{"Keywords", "nothing to write"}}, plain).at("UCS FX Name"), "Creak");
    EXPECT_EQ(readFile(plain), before);
}

TEST(EmbeddedMetadataWrite, CarriesTheOwnChunkIntoASavedFile) {
    TempFolder folder;
    const auto source = writeFile(folder / "take.aif", px::test::aiff({{"PXMD", bytesOf(EmbeddedMetadata::pxxmlText({{"Key", "D"}}))}}));
    const auto saved = writeFile(folder / "saved.wav", wav());
    EmbeddedMetadata::carryPXMD(source, saved);
    EXPECT_EQ(EmbeddedMetadata::readPXMDChunk(saved), (Fields{{"Key", "D"}}));
    const auto bare = writeFile(folder / "bare.wav", wav());
    const auto other = writeFile(folder / "other.wav", wav());
    EmbeddedMetadata::carryPXMD(bare, other);
    EmbeddedMetadata::carryPXMD(folder / "deleted.wav", other);
    EmbeddedMetadata::carryPXMD(source, writeFile(folder / "x.flac", bytesOf("fLaC")));
    EXPECT_EQ(readFile(other), wav());
}
