#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <map>

#include "analysis/SuiteSignals.h"
#include "mcp/MCPTool.h"
#include "metadata/DJExport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::DJExport::Tag;

namespace {

// Every element of a well-formed document with its attributes, in document order.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
};

std::vector<Element> parseXML(const std::string& text) {
    QXmlStreamReader reader(QByteArray::fromStdString(text));
    std::vector<Element> elements;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        Element element{reader.name().toString().toStdString(), {}};
        for (const auto& attribute : reader.attributes())
            element.attributes[attribute.name().toString().toStdString()] = attribute.value().toString().toStdString();
        elements.push_back(element);
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return elements;
}

std::vector<Element> named(const std::vector<Element>& elements, const std::string& name) {
    std::vector<Element> out;
    for (const auto& e : elements)
        if (e.name == name) out.push_back(e);
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last line ends with a line feed";
    EXPECT_EQ(text.find('\r'), std::string::npos);
    return out;
}

// A crate read back field by field; the fields must cover the bytes exactly.
struct Field {
    std::string tag;
    std::string payload;
};

std::vector<Field> parseFields(const std::string& bytes) {
    std::vector<Field> fields;
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) {
            ADD_FAILURE() << "truncated field header at " << at;
            break;
        }
        const auto b = [&](size_t i) { return uint32_t(uint8_t(bytes[at + 4 + i])); };
        const uint32_t length = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
        if (bytes.size() - at - 8 < length) {
            ADD_FAILURE() << "field longer than the file at " << at;
            break;
        }
        fields.push_back({bytes.substr(at, 4), bytes.substr(at + 8, length)});
        at += 8 + length;
    }
    return fields;
}

std::string fromUTF16BE(const std::string& bytes) {
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) units += char16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]));
    return QString::fromStdU16String(units).toStdString();
}

Tag sampleTag(const std::string& path, const std::string& name) {
    Tag t;
    t.path = path;
    t.name = name;
    t.seconds = 187.5;
    t.bpm = 128.0;
    t.key = "A minor";
    t.camelot = "8A";
    t.energy = 10;
    t.lufs = -9.4;
    return t;
}

}  // namespace

TEST(DJExport, CamelotCodesFollowTheWheel) {
    struct Case { int pitchClass; bool major; const char* code; };
    const Case cases[] = {{9, false, "8A"}, {0, true, "8B"}, {0, false, "5A"}, {11, true, "1B"},
                          {-3, false, "8A"}, {6, true, "2B"}, {15, true, "5B"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(tl::DJExport::camelot(c.pitchClass, c.major), c.code);
    }
}

TEST(DJExport, EnergyWeighsLoudnessAndHitsASecond) {
    struct Case { const char* name; double lufs; size_t hits; double seconds; int energy; };
    const Case cases[] = {
        {"ten seconds, -20 LUFS, ten hits", -20, 10, 10, 5},
        {"loud and busy", -8, 40, 10, 10},
        {"louder than the top", -3, 400, 10, 10},
        {"quiet and still", -30, 0, 10, 1},
        {"silence reads -70", -70, 0, 3, 1},
        {"long sound: the divisor is 120", -25, 3, 200, 2},
        {"length not a number counts as 120", -25, 3, std::nan(""), 2},
        {"under a second counts as one", -30, 4, 0.1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tl::DJExport::energyFigure(c.lufs, c.hits, c.seconds), c.energy);
    }
}

TEST(DJExport, DrivesComeFromTheMountTable) {
    const std::vector<fs::path> roots = {"/media", "/run/media/me", "/mnt"};
    const std::vector<fs::path> mounts = {"/", "/home", "/media/me/Gig", "/run/media/me/USB"};
    struct Case { const char* path; const char* volume; const char* folder; const char* file; const char* crate; };
    const Case cases[] = {
        {"/home/me/Music/a.wav", "Macintosh HD", "/:home/:me/:Music/:", "a.wav", "home/me/Music/a.wav"},
        {"/media/me/Gig/Set/b.mp3", "Gig", "/:Set/:", "b.mp3", "Set/b.mp3"},
        {"/media/me/Gig/b.mp3", "Gig", "/:", "b.mp3", "b.mp3"},
        {"/run/media/me/USB/My Set/c d.wav", "USB", "/:My Set/:", "c d.wav", "My Set/c d.wav"},
        // A drive folder the mount table does not list: the first folder below its root.
        {"/mnt/Backup/Loops/e.aif", "Backup", "/:Loops/:", "e.aif", "Loops/e.aif"},
        {"/a.wav", "Macintosh HD", "/:", "a.wav", "a.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto drive = tl::DJExport::driveOf(c.path, roots, mounts);
        const auto at = tl::DJExport::traktorLocation(c.path, drive);
        EXPECT_EQ(at.volume, c.volume);
        EXPECT_EQ(at.folder, c.folder);
        EXPECT_EQ(at.file, c.file);
        EXPECT_EQ(tl::DJExport::seratoPath(c.path, drive), c.crate);
    }
    EXPECT_EQ(tl::DJExport::fileURLString("/home/me/My Set/a.wav"), "file://localhost/home/me/My%20Set/a.wav");
    EXPECT_EQ(tl::DJExport::bigEndianBytes(0x0102A0FF), (std::array<uint8_t, 4>{0x01, 0x02, 0xA0, 0xFF}));
}

TEST(DJExport, RekordboxCollectionReadsBackWithEveryValue) {
    Tag first = sampleTag("/home/me/My Set/R&B \"live\".mp3", "R&B \"live\" <edit> it's");
    Tag second = sampleTag("/home/me/b.MP3", "b");
    second.bpm = 0;
    second.camelot = "";
    second.key = "";
    second.energy = 1;
    second.seconds = 2.5;
    const std::string xml = tl::DJExport::rekordboxXML({first, second, sampleTag("/home/me/c.flac", "c")}, "R&B night");

    const auto text = lines(xml);
    ASSERT_EQ(text.size(), 12u + 4 * 3);  // twelve fixed lines, four a track
    EXPECT_EQ(text[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_NE(xml.find("Name=\"R&amp;B &quot;live&quot; &lt;edit&gt; it's\""), std::string::npos);
    EXPECT_EQ(xml.find("&amp;amp;"), std::string::npos);

    const auto elements = parseXML(xml);
    EXPECT_EQ(named(elements, "COLLECTION").at(0).attributes.at("Entries"), "3");
    const auto tracks = named(elements, "TRACK");
    ASSERT_EQ(tracks.size(), 6u);
    EXPECT_EQ(tracks[0].attributes.at("Name"), "R&B \"live\" <edit> it's");
    EXPECT_EQ(tracks[0].attributes.at("Kind"), "MP3 File");
    EXPECT_EQ(tracks[0].attributes.at("TotalTime"), "188");
    EXPECT_EQ(tracks[0].attributes.at("AverageBpm"), "128.00");
    EXPECT_EQ(tracks[0].attributes.at("Tonality"), "8A");
    EXPECT_EQ(tracks[0].attributes.at("Comments"), "energy 10");
    EXPECT_EQ(tracks[0].attributes.at("Location"), "file://localhost/home/me/My%20Set/R&B%20%22live%22.mp3");
    EXPECT_EQ(tracks[1].attributes.at("Kind"), "WAV File");  // ".MP3" is not ".mp3"
    EXPECT_EQ(tracks[1].attributes.at("TotalTime"), "3");
    EXPECT_EQ(tracks[1].attributes.at("AverageBpm"), "0.00");
    EXPECT_EQ(tracks[1].attributes.at("Tonality"), "");
    EXPECT_EQ(tracks[2].attributes.at("Kind"), "WAV File");
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(tracks[size_t(n - 1)].attributes.at("TrackID"), std::to_string(n));
        EXPECT_EQ(tracks[size_t(n + 2)].attributes.at("Key"), std::to_string(n));
    }
    EXPECT_EQ(named(elements, "TEMPO").at(1).attributes.at("Bpm"), "0.00");
    const auto nodes = named(elements, "NODE");
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].attributes.at("Name"), "R&B night");
    EXPECT_EQ(nodes[1].attributes.at("Entries"), "3");

    const auto empty = parseXML(tl::DJExport::rekordboxXML({}, "Empty"));
    EXPECT_EQ(named(empty, "COLLECTION").at(0).attributes.at("Entries"), "0");
    EXPECT_EQ(named(empty, "NODE").at(1).attributes.at("Entries"), "0");
    EXPECT_TRUE(named(empty, "TRACK").empty());
    EXPECT_EQ(lines(tl::DJExport::rekordboxXML({}, "Empty")).size(), 12u);
}

TEST(DJExport, TraktorCollectionReadsBackWithLocationsAndKeys) {
    Tag quiet = sampleTag("/home/me/Music/a b.wav", "a b");
    quiet.bpm = 0;
    quiet.camelot = "";
    quiet.energy = 1;
    const std::string nml = tl::DJExport::traktorNML({sampleTag("/home/me/Music/R&B.wav", "R&B"), quiet}, "Set <1>");
    const auto text = lines(nml);
    ASSERT_EQ(text.size(), 10u + 5 * 2);  // ten fixed lines, five a track
    EXPECT_EQ(text[0], "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>");

    const auto elements = parseXML(nml);
    EXPECT_EQ(named(elements, "NML").at(0).attributes.at("VERSION"), "19");
    EXPECT_EQ(named(elements, "HEAD").at(0).attributes.at("PROGRAM"), "Traktor");
    EXPECT_EQ(named(elements, "COLLECTION").at(0).attributes.at("ENTRIES"), "2");
    const auto locations = named(elements, "LOCATION");
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0].attributes.at("DIR"), "/:home/:me/:Music/:");
    EXPECT_EQ(locations[0].attributes.at("FILE"), "R&B.wav");
    EXPECT_EQ(locations[1].attributes.at("FILE"), "a b.wav");
    EXPECT_EQ(locations[0].attributes.at("VOLUME"), "Macintosh HD");
    EXPECT_EQ(locations[0].attributes.at("VOLUMEID"), "Macintosh HD");
    const auto info = named(elements, "INFO");
    EXPECT_EQ(info[0].attributes.at("RANKING"), "510");
    EXPECT_EQ(info[0].attributes.at("KEY"), "8A");
    EXPECT_EQ(info[0].attributes.at("PLAYTIME"), "188");
    EXPECT_EQ(info[1].attributes.at("RANKING"), "51");
    EXPECT_EQ(info[1].attributes.at("KEY"), "");
    const auto tempo = named(elements, "TEMPO");
    EXPECT_EQ(tempo[0].attributes.at("BPM"), "128.000");
    EXPECT_EQ(tempo[1].attributes.at("BPM"), "0.000");
    const auto playlist = named(elements, "NODE").at(1);
    EXPECT_EQ(playlist.attributes.at("NAME"), "Set <1>");
    EXPECT_EQ(named(elements, "PLAYLIST").at(0).attributes.at("ENTRIES"), "2");
    const auto keys = named(elements, "PRIMARYKEY");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].attributes.at("KEY"), "Macintosh HD/:home/:me/:Music/:R&B.wav");

    const auto empty = parseXML(tl::DJExport::traktorNML({}, "Empty"));
    EXPECT_EQ(named(empty, "COLLECTION").at(0).attributes.at("ENTRIES"), "0");
    EXPECT_EQ(named(empty, "PLAYLIST").at(0).attributes.at("ENTRIES"), "0");
    EXPECT_TRUE(named(empty, "ENTRY").empty());
}

TEST(DJExport, SeratoCrateReadsBackFieldByField) {
    const std::string crate =
        tl::DJExport::seratoCrate({sampleTag("/home/me/Set/b.mp3", "b"), sampleTag("/home/me/Kick \u00e9.wav", "k")});
    const auto fields = parseFields(crate);
    ASSERT_EQ(fields.size(), 1u + 1 + 6 + 2);
    EXPECT_EQ(fields[0].tag, "vrsn");
    EXPECT_EQ(fields[0].payload.size(), 56u);
    EXPECT_EQ(fromUTF16BE(fields[0].payload), "1.0/Serato ScratchLive Crate");
    EXPECT_EQ(fields[1].tag, "osrt");
    EXPECT_EQ(fields[1].payload.size(), 25u);
    const auto sort = parseFields(fields[1].payload);
    ASSERT_EQ(sort.size(), 2u);
    EXPECT_EQ(sort[0].tag, "tvcn");
    EXPECT_EQ(fromUTF16BE(sort[0].payload), "song");
    EXPECT_EQ(sort[1].tag, "brev");
    EXPECT_EQ(sort[1].payload, std::string(1, '\0'));

    const char* columns[] = {"song", "artist", "bpm", "key", "length", "comment"};
    const size_t lengths[] = {26, 30, 24, 24, 30, 32};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(columns[i]);
        const Field& column = fields[2 + i];
        EXPECT_EQ(column.tag, "ovct");
        EXPECT_EQ(column.payload.size(), lengths[i]);
        const auto inner = parseFields(column.payload);
        ASSERT_EQ(inner.size(), 2u);
        EXPECT_EQ(inner[0].tag, "tvcn");
        EXPECT_EQ(fromUTF16BE(inner[0].payload), columns[i]);
        EXPECT_EQ(inner[1].tag, "tvcw");
        EXPECT_EQ(inner[1].payload, std::string("\0\x30", 2));
    }
    const std::string paths[] = {"home/me/Set/b.mp3", "home/me/Kick \u00e9.wav"};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(fields[8 + i].tag, "otrk");
        const auto inner = parseFields(fields[8 + i].payload);
        ASSERT_EQ(inner.size(), 1u);
        EXPECT_EQ(inner[0].tag, "ptrk");
        EXPECT_EQ(fromUTF16BE(inner[0].payload), paths[i]);
    }
    EXPECT_EQ(parseFields(tl::DJExport::seratoCrate({})).size(), 8u);
}

TEST(DJExport, WritersReplaceTheFileWholeAndRefuseBadPlaylistNames) {
    tl::test::TempFolder folder;
    const std::vector<Tag> tags = {sampleTag("/home/me/a.wav", "a")};
    const fs::path crate = folder / "Set.crate";
    tl::test::writeText(crate, "older crate");
    EXPECT_EQ(tl::DJExport::writeSerato(tags, crate), crate);
    EXPECT_EQ(tl::test::readText(crate), tl::DJExport::seratoCrate(tags));
    EXPECT_EQ(tl::DJExport::writeRekordbox(tags, "Set", folder / "Set.xml"), folder / "Set.xml");
    EXPECT_EQ(tl::test::readText(folder / "Set.xml"), tl::DJExport::rekordboxXML(tags, "Set"));
    EXPECT_EQ(tl::DJExport::writeTraktor(tags, "Set", folder / "Set.nml"), folder / "Set.nml");
    EXPECT_EQ(tl::test::namesIn(folder.path()), (std::vector<std::string>{"Set.crate", "Set.nml", "Set.xml"}));
    EXPECT_ANY_THROW(tl::DJExport::writeSerato(tags, folder / "missing" / "Set.crate"));
    EXPECT_FALSE(fs::exists(folder / "missing"));

    EXPECT_EQ(tl::DJExport::playlistFileName("Friday/Late", ".xml"), "Friday-Late.xml");
    EXPECT_EQ(tl::DJExport::playlistFileName("R&B <1>", ".crate"), "R&B <1>.crate");
    struct Case { const char* name; const char* error; };
    const Case refused[] = {{"  ", "The playlist name is empty"},
                            {"..", "The playlist name may not start with a dot"},
                            {"a:b", "The playlist name may not contain / \\ or :"},
                            {"a\x01z", "The playlist name contains control characters"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            tl::DJExport::playlistFileName(c.name, ".nml");
            ADD_FAILURE() << "accepted";
        } catch (const tl::MCPToolError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(DJExport, TaggingMeasuresASoundAndFallsBackOnAnUnreadableOne) {
    tl::test::TempFolder folder;
    tl::test::writeText(folder / "broken.wav", "not a sound");
    const Tag broken = tl::DJExport::tag(folder / "broken.wav");
    EXPECT_EQ(broken.name, "broken");
    EXPECT_EQ(broken.path, (folder / "broken.wav").string());
    EXPECT_EQ(broken.seconds, 0);
    EXPECT_EQ(broken.bpm, 0);
    EXPECT_EQ(broken.key, "");
    EXPECT_EQ(broken.camelot, "");
    EXPECT_EQ(broken.energy, 1);
    EXPECT_EQ(broken.lufs, -30.0);

    // Four seconds of an A minor chord at a steady level: a key, a loudness and a length.
    std::vector<float> chord(44100 * 4, 0.0f);
    for (double hz : {110.0, 220.0, 261.63, 329.63}) {
        const auto tone = tl::test::sine(chord.size(), hz, 0.2);
        for (size_t i = 0; i < chord.size(); ++i) chord[i] += tone[i];
    }
    tl::test::writeWav(folder / "Pad A.wav", {chord, chord});
    const Tag pad = tl::DJExport::tag(folder / "Pad A.wav");
    EXPECT_EQ(pad.name, "Pad A");
    EXPECT_NEAR(pad.seconds, 4.0, 0.01);
    EXPECT_EQ(pad.key, "A minor");
    EXPECT_EQ(pad.camelot, "8A");
    EXPECT_GT(pad.lufs, -20);
    EXPECT_LT(pad.lufs, -5);
    EXPECT_DOUBLE_EQ(pad.lufs, std::round(pad.lufs * 10) / 10);
    EXPECT_GE(pad.energy, 4);
    EXPECT_LE(pad.energy, 10);

    // Clicks every half second for twelve seconds: a tempo of 120 and two hits a second.
    std::vector<float> clicks(44100 * 12, 0.0f);
    for (size_t beat = 0; beat < 24; ++beat)
        for (size_t i = 0; i < 400; ++i) clicks[beat * 22050 + i] = float(0.8 * std::exp(-double(i) / 80.0) * ((i % 2) ? 1 : -1));
    tl::test::writeWav(folder / "clicks.wav", {clicks});
    const Tag beat = tl::DJExport::tag(folder / "clicks.wav");
    EXPECT_NEAR(beat.seconds, 12.0, 0.01);
    EXPECT_NEAR(beat.bpm, 120.0, 0.5);
    EXPECT_DOUBLE_EQ(beat.bpm, std::round(beat.bpm * 100) / 100);
}
