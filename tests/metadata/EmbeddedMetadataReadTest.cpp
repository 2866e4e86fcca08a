#include <gtest/gtest.h>

#include "MetadataFixtures.h"
#include "mcp/MCPTool.h"
#include "metadata/PXXMLBlock.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
using EmbeddedMetadata::Fields;
using px::test::wav;
using px::test::writeFile;

namespace {

Bytes bext(const std::string& description, uint64_t timeReference = 0, size_t size = 602) {
    Bytes body(size, 0);
    std::copy(description.begin(), description.end(), body.begin());
    // A body cut shorter than the time reference's place carries none.
    for (size_t i = 0; i < 8 && 338 + i < size; ++i) body[338 + i] = uint8_t(timeReference >> (8 * i));
    return body;
}

}  // namespace

TEST(PXXMLBlock, ReadsElementsByTheirExactShape) {
    const Fields fields = EmbeddedMetadata::parsePXXML(
        "junk<PXXML><PXXML_VERSION>1.0</PXXML_VERSION><bpm>98</bpm><tempo>fast</tempo><Key>C</KEY>"
        "<TAG2>x</TAG2><NOTES> a &amp; b\nline </NOTES><Genre>old</Genre><GENRE>new</GENRE></PXXML><Creator>out</Creator>");
    const Fields expected = {{"BPM", "98"}, {"tempo", "fast"}, {"Notes", " a &amp; b\nline "}, {"Genre", "new"}};
    EXPECT_EQ(fields, expected);
}

TEST(PXXMLBlock, WritesTheFixedLayoutAndReadsItBack) {
    const Fields fields = {{"BPM", "120"}, {"Notes", "a <b> & \"c\""}, {"Creator", std::string(600, 'x')}};
    const std::string text = EmbeddedMetadata::pxxmlText(fields);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PXXML><PXXML_VERSION>1.0</PXXML_VERSION>"
                    "<BPM>120</BPM><CREATOR>" + std::string(512, 'x') + "</CREATOR><NOTES>a (b) & \"c\"</NOTES></PXXML>");
    EXPECT_EQ(EmbeddedMetadata::parsePXXML(text).at("Notes"), "a (b) & \"c\"");
    // 512 characters, not bytes: a two-byte character is kept whole.
    const std::string wide = EmbeddedMetadata::pxxmlText({{"Tags", std::string(600, 'a') + ""}});
    const std::string accents = EmbeddedMetadata::pxxmlText({{"Tags", [] {
                                                                  std::string s;
                                                                  for (int i = 0; i < 600; ++i) s += "\u00E9";
                                                                  return s;
                                                              }()}});
    EXPECT_EQ(EmbeddedMetadata::parsePXXML(accents).at("Tags").size(), 1024u);
    EXPECT_EQ(EmbeddedMetadata::parsePXXML(wide).at("Tags").size(), 512u);
}

TEST(EmbeddedMetadataRead, FindsTheOwnChunkInEveryContainerShape) {
    TempFolder folder;
    const std::string block = EmbeddedMetadata::pxxmlText({{"BPM", "98"}, {"Key", "Am"}});
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        Fields expected;
    };
    const Case cases[] = {
        {"a WAV with the chunk behind the audio", "a.wav", wav({}, {{"PXMD", bytesOf(block)}}),
         {{"BPM", "98"}, {"Key", "Am"}}},
        {"an AIFF whose chunk follows one of odd size", "b.aif",
         px::test::aiff({{"ANNO", bytesOf("odd")}, {"PXMD", bytesOf(block)}}), {{"BPM", "98"}, {"Key", "Am"}}},
        {"a zero-size chunk is passed over", "c.wav", wav({{"PXMD", {}}, {"PXMD", bytesOf(block)}}),
         {{"BPM", "98"}, {"Key", "Am"}}},
        {"a block inside another writer's chunk", "d.wave", wav({{"junk", bytesOf("xx" + block + "yy")}}),
         {{"BPM", "98"}, {"Key", "Am"}}},
        {"a chunk running past the end is searched for its block", "e.aiff",
         px::test::aiff({}, 4, {{"PXMD", bytesOf(block), 0x7FFFFFF0u}}), {{"BPM", "98"}, {"Key", "Am"}}},
        {"no block at all", "f.wav", wav(), {}},
        {"another type is not opened", "g.mp3", wav({{"PXMD", bytesOf(block)}}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EmbeddedMetadata::readPXMDChunk(writeFile(folder / c.file, c.bytes)), c.expected);
    }
    const auto tiny = writeFile(folder / "tiny.wav", bytesOf("RIFF\x02\0\0\0WA"));
    try {
        EmbeddedMetadata::readPXMDChunk(tiny);
        ADD_FAILURE() << "a 10-byte file is refused";
    } catch (const MCPToolError& error) {
        EXPECT_STREQ(error.what(), "truncated metadata container: tiny.wav");
    }
    EXPECT_THROW(EmbeddedMetadata::readPXMDChunk(folder / "gone.wav"), FileError);
}

TEST(EmbeddedMetadataRead, ProfessionalFieldsFollowTheirSourcesInOrder) {
    installSmallUCSTable();
    TempFolder folder;
    const std::string ixml =
        "<BWFXML><PROJECT>Harbour</PROJECT><CATID>AIRBlow</CATID><NOTE><A>x</A></NOTE>"
        "<DESCRIPTION>from ixml</DESCRIPTION><KEYWORDS>&amp;lt; &amp; more</KEYWORDS></BWFXML>";
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        Fields present;
        std::vector<std::string> absent;
    };
    Bytes rf64 = bytesOf("RF64");
    px::test::putLE32(rf64, 0xFFFFFFFFu);
    px::test::putText(rf64, "WAVE");
    Bytes ds64(28, 0);
    ds64[8] = 16;  // 16 bytes of audio
    px::test::append(rf64, px::test::chunkBytes({"ds64", ds64}, true));
    px::test::append(rf64, px::test::chunkBytes({"fmt ", px::test::pcmFormat(2, 48000, 16)}, true));
    px::test::append(rf64, px::test::chunkBytes({"data", Bytes(16, 0), 0xFFFFFFFFu}, true));
    px::test::append(rf64, px::test::chunkBytes({"bext", bext("after the audio")}, true));
    const Case cases[] = {
        {"timecode from the time reference and the rate", "t.wav",
         wav({{"bext", bext("Door", 178728000)}}, {}, 16, px::test::pcmFormat(2, 48000, 16)),
         {{"Description", "Door"}, {"Timecode", "01:02:03.500"}}, {"Coding History"}},
        {"no fmt chunk gives no timecode", "nofmt.wav", px::test::riff({{"bext", bext("Door", 48000)}}),
         {{"Description", "Door"}}, {"Timecode"}},
        {"a zero time reference gives no timecode", "zero.wav", wav({{"bext", bext("Door")}}), {}, {"Timecode"}},
        {"iXML fields, the CatID's label, bext's description first", "i.wav",
         wav({{"bext", bext("from bext")}, {"iXML", bytesOf(ixml)}}),
         {{"Project", "Harbour"}, {"UCS CatID", "AIRBlow"}, {"UCS Category", "AIR \u00B7 BLOW"},
          {"Description", "from bext"}, {"Keywords", "&lt; & more"}},
         {"Notes"}},
        {"the file name's CatID wins", "DOORWood_Creak_TPN_Lib.wav", wav({{"iXML", bytesOf(ixml)}}),
         {{"UCS CatID", "DOORWood"}, {"UCS Category", "DOORS \u00B7 WOOD"}, {"UCS Source", "Lib"},
          {"Description", "from ixml"}},
         {}},
        {"an unknown iXML CatID has no label", "u.wav", wav({{"iXML", bytesOf("<CATID>NOPEx</CATID>")}}),
         {{"UCS CatID", "NOPEx"}}, {"UCS Category"}},
        {"RF64 is walked past its audio", "r.wav", rf64, {{"Description", "after the audio"}}, {}},
        {"an empty data chunk ends the walk", "e.wav", wav({}, {{"bext", bext("hidden")}}, 0), {}, {"Description"}},
        {"a bext cut short by the file end is dropped", "cut.wav",
         wav({}, {{"bext", bext("cut"), 0x7FFFFFF0u}}), {}, {"Description"}},
        {"a bext shorter than 346 bytes gives nothing", "short.wav", wav({{"bext", bext("short", 0, 300)}}), {},
         {"Description"}},
        {"other types give the name's fields only", "AIRBlow_Gust.mp3", wav({{"bext", bext("not read")}}),
         {{"UCS CatID", "AIRBlow"}, {"UCS FX Name", "Gust"}}, {"Description"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fields fields = EmbeddedMetadata::readBroadcastWaveFields(writeFile(folder / c.file, c.bytes));
        for (const auto& [key, value] : c.present) EXPECT_EQ(fields.count(key) ? fields.at(key) : "<none>", value) << key;
        for (const auto& key : c.absent) EXPECT_FALSE(fields.count(key)) << key;
    }
    Bytes history = bext("with history", 0, 700);
    std::copy_n("made here", 9, history.begin() + 602);
    const Fields withHistory = EmbeddedMetadata::readBroadcastWaveFields(writeFile(folder / "h.wav", wav({{"bext", history}})));
    EXPECT_EQ(withHistory.at("Coding History"), "made here");
}
