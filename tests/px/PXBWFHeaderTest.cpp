#include <gtest/gtest.h>

#include "ChunkFixtures.h"
#include "support/TestSupport.h"
#include "px/PXBWFHeader.h"
#include "px/PXXMLImporter.h"

using namespace px;
using namespace px::test;

namespace {

Bytes bextBody(const std::string& description, const std::string& originator, const std::string& reference,
               const std::string& date, const std::string& time, const std::string& history = "") {
    Bytes b(602, 0);
    auto put = [&](size_t offset, const std::string& text) { std::copy(text.begin(), text.end(), b.begin() + offset); };
    put(0, description);
    put(256, originator);
    put(288, reference);
    put(320, date);
    put(330, time);
    putText(b, history);
    return b;
}

PropertyDictionary bwfKeys(const Bytes& file) {
    tl::test::TempFolder folder;
    PXBWFHeader header(writeFile(folder / "take.wav", file).string());
    EXPECT_TRUE(header.isBWFHeader());
    EXPECT_EQ(header.readBWFAttributes(), 0);
    PropertyDictionary keys;
    for (const char* key : {"Description", "Originator", "Reference", "Creation Date", "Creation Time", "History", "IXML"})
        if (header.propertyDictionary().contains(key)) keys[key] = header.propertyDictionary()[key];
    return keys;
}

std::map<std::string, std::string> flatten(const std::string& xml, std::optional<std::set<std::string>> keys = std::nullopt) {
    return PXXMLImporter::parseData(Bytes(xml.begin(), xml.end()), keys).items();
}

}  // namespace

TEST(PXBWFHeader, ReadsTheBroadcastFieldsWithinTheirWidths) {
    const std::string originator32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    Bytes bad = bextBody("Room tone", "Field", "REF", "2024-01-02", "10:11:12");
    bad[256] = 0xFF;  // the originator is not UTF-8
    Bytes shortBext = bextBody("Cut short here", "Nobody", "", "", "");
    shortBext.resize(300);  // the originator field is cut, the rest is missing
    Bytes infoList = text("INFOICMT");
    putLE32(infoList, 4);
    putText(infoList, "wet");
    infoList.push_back(0);
    struct Case {
        const char* name;
        Bytes file;
        PropertyDictionary keys;
    };
    const Case cases[] = {
        {"602 bytes, no history, 32-character originator",
         wav({{"bext", bextBody("Door slam", originator32, "REF-7", "2024-01-02", "10:11:12")}}),
         {{"Description", "Door slam"}, {"Originator", originator32}, {"Reference", "REF-7"},
          {"Creation Date", "2024-01-02"}, {"Creation Time", "10:11:12"}, {"History", ""}}},
        {"coding history", wav({{"bext", bextBody("", "", "", "", "", "A=PCM,F=48000,W=24\r\n")}}),
         {{"Description", ""}, {"Originator", ""}, {"Reference", ""}, {"Creation Date", ""}, {"Creation Time", ""},
          {"History", "A=PCM,F=48000,W=24\r\n"}}},
        {"history above 256 bytes", wav({{"bext", bextBody("", "", "", "", "", std::string(300, 'h'))}}),
         {{"Description", ""}, {"Originator", ""}, {"Reference", ""}, {"Creation Date", ""}, {"Creation Time", ""},
          {"History", ""}}},
        {"invalid text leaves its key out", wav({{"bext", bad}}),
         {{"Description", "Room tone"}, {"Reference", "REF"}, {"Creation Date", "2024-01-02"},
          {"Creation Time", "10:11:12"}, {"History", ""}}},
        {"short chunk", wav({{"bext", shortBext}}),
         {{"Description", "Cut short here"}, {"Originator", "Nobody"}, {"Reference", ""}, {"Creation Date", ""},
          {"Creation Time", ""}, {"History", ""}}},
        {"INFO summary wins the description", wav({{"bext", bextBody("bext words", "", "", "", "")}, {"LIST", infoList}}),
         {{"Description", "Comments: wet\n"}, {"Originator", ""}, {"Reference", ""}, {"Creation Date", ""},
          {"Creation Time", ""}, {"History", ""}}},
        {"iXML behind the audio",
         wav({{"bext", bextBody("d", "", "", "", "")}}, {{"iXML", text("<BWFXML><PROJECT>Film</PROJECT></BWFXML>")}}),
         {{"Description", "d"}, {"Originator", ""}, {"Reference", ""}, {"Creation Date", ""}, {"Creation Time", ""},
          {"History", ""}, {"IXML", {{"PROJECT", "Film"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bwfKeys(c.file), c.keys);
    }
}

TEST(PXBWFHeader, AWavWithoutBextIsNotBroadcastWave) {
    tl::test::TempFolder folder;
    PXBWFHeader header(writeFile(folder / "plain.wav", wav()).string());
    EXPECT_FALSE(header.isBWFHeader());
    header.setLittleEndianFormatOnDisk(true);
    ASSERT_TRUE(header.openFile());
    header.readBWFChunk();
    EXPECT_EQ(header.bwfChunk().size(), 602u + 256u);
    EXPECT_EQ(header.propertyDictionary()["Originator"], "");
    EXPECT_EQ(header.propertyDictionary()["History"], "");
}

TEST(PXXMLImporter, KeepsLeafElementsOnly) {
    const std::string ixml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<BWFXML><IXML_VERSION>1.5</IXML_VERSION><PROJECT>Night Shoot</PROJECT>"
        "<TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT>"
        "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</NAME></TRACK>"
        "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>Lav &amp; more</NAME></TRACK>"
        "</TRACK_LIST><NOTE>text <B>around</B> a child</NOTE><EMPTY/></BWFXML>";
    EXPECT_EQ(flatten(ixml), (std::map<std::string, std::string>{{"IXML_VERSION", "1.5"}, {"PROJECT", "Night Shoot"},
                                                                 {"TRACK_COUNT", "2"}, {"CHANNEL_INDEX", "2"},
                                                                 {"NAME", "Lav & more"}, {"B", "around"}, {"EMPTY", ""}}));
    EXPECT_EQ(flatten(ixml, std::set<std::string>{"PROJECT", "NAME"}),
              (std::map<std::string, std::string>{{"PROJECT", "Night Shoot"}, {"NAME", "Lav & more"}}));
    // Each call filters with its own keys.
    EXPECT_EQ(flatten(ixml, std::set<std::string>{"TRACK_COUNT"}), (std::map<std::string, std::string>{{"TRACK_COUNT", "2"}}));
}

TEST(PXXMLImporter, StopsAtMalformedOrEntityBearingDocuments) {
    EXPECT_EQ(flatten("<A><B>kept</B><C>cut</A>"), (std::map<std::string, std::string>{{"B", "kept"}}));
    EXPECT_TRUE(flatten("").empty());
    EXPECT_TRUE(flatten("not xml at all").empty());
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
        "<BWFXML><NOTE>&lol3;</NOTE></BWFXML>";
    EXPECT_TRUE(flatten(laughs).empty());
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY file SYSTEM \"file:///etc/passwd\">]><x><y>&file;</y></x>";
    EXPECT_TRUE(flatten(external).empty());
    // An undeclared entity is an error: what came before it stays.
    EXPECT_EQ(flatten("<x><a>1</a><y>&undeclared;</y></x>"), (std::map<std::string, std::string>{{"a", "1"}}));
}
