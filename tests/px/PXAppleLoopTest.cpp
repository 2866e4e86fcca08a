#include "px/PXAppleLoop.h"

#include <gtest/gtest.h>

#include <bit>

#include "ChunkFixtures.h"
#include "support/TestSupport.h"

using namespace px;
using namespace px::test;

namespace {

Bytes basc(uint32_t beats, uint16_t rootKey, uint16_t scale, int16_t numerator, int16_t denominator, uint16_t loopMode)
{
    Bytes b;
    putBE32(b, 0);
    putBE32(b, beats);
    putBE16(b, rootKey);
    putBE16(b, scale);
    putBE16(b, static_cast<uint16_t>(numerator));
    putBE16(b, static_cast<uint16_t>(denominator));
    putBE16(b, loopMode);
    putZeros(b, 2);
    return b;
}

Bytes field(const std::string& text, size_t width = 50)
{
    Bytes b = px::test::text(text);
    b.resize(width, 0);
    return b;
}

Bytes cate(const std::string& category, const std::string& subcategory, const std::string& genre,
           const std::vector<std::string>& descriptors)
{
    Bytes b;
    putBE32(b, 0);
    append(b, field(category));
    append(b, field(subcategory));
    append(b, field(genre));
    putZeros(b, 66);
    putBE16(b, static_cast<uint32_t>(descriptors.size()));
    for (const auto& d : descriptors)
        append(b, field(d));
    return b;
}

// A transient table: 72 bytes before the count, 24-byte entries (type, position).
Bytes trns(uint32_t count, const std::vector<std::pair<uint16_t, uint32_t>>& entries)
{
    Bytes b(72, 0);
    putBE32(b, count);
    for (const auto& [type, position] : entries) {
        putBE16(b, type);
        putZeros(b, 2);
        putBE32(b, position);
        putZeros(b, 16);
    }
    return b;
}

// A CAF file: 16-bit stereo linear PCM at `rate` with `frames` frames and the given uuid items.
Bytes caf(double rate, uint32_t frames, const std::vector<Bytes>& uuidItems)
{
    auto chunk = [](Bytes& out, const char* type, const Bytes& body) {
        putText(out, type);
        putBE64(out, body.size());
        append(out, body);
    };
    Bytes b;
    putText(b, "caff");
    putBE16(b, 1);
    putBE16(b, 0);
    Bytes desc;
    putBE64(desc, std::bit_cast<uint64_t>(rate));
    putText(desc, "lpcm");
    putBE32(desc, 0x0C);
    putBE32(desc, 4);
    putBE32(desc, 1);
    putBE32(desc, 2);
    putBE32(desc, 16);
    chunk(b, "desc", desc);
    for (const auto& item : uuidItems)
        chunk(b, "uuid", item);
    Bytes data(4, 0);
    putZeros(data, size_t(frames) * 4);
    chunk(b, "data", data);
    return b;
}

Bytes metadataItem(const std::vector<std::string>& keysAndValues)
{
    const auto& uuid = PXAppleLoop::uuIDBytesMetadata();
    Bytes b(uuid.begin(), uuid.end());
    putBE32(b, static_cast<uint32_t>(keysAndValues.size() / 2));
    for (const auto& text : keysAndValues) {
        putText(b, text);
        b.push_back(0);
    }
    return b;
}

Bytes transientsItem(uint32_t count, const std::vector<std::pair<uint16_t, uint64_t>>& entries)
{
    const auto& uuid = PXAppleLoop::uuIDBytesTransients();
    Bytes b(uuid.begin(), uuid.end());
    putZeros(b, 16);
    putBE32(b, count);
    for (const auto& [type, position] : entries) {
        putBE16(b, type);
        putZeros(b, 6);
        putBE64(b, position);
    }
    return b;
}

std::vector<uint32_t> markerPositions(const PXSliceMarkers& markers)
{
    std::vector<uint32_t> out;
    for (const auto& m : markers.array())
        out.push_back(m->markerPosition());
    return out;
}

struct LoopFile {
    tl::test::TempFolder folder;
    std::string path;
    explicit LoopFile(const Bytes& bytes, const char* name = "loop.aif")
        : path(writeFile(folder / name, bytes).string())
    {
    }
};

}  // namespace

TEST(AppleLoop, AIFFChunksFillTheDisplayKeys)
{
    // 8 beats over 88,200 frames of 16-bit stereo at 44.1 kHz (352,800 data bytes, 2 s).
    LoopFile file(aiff({{"basc", basc(8, 50, 2, 4, 4, 1)},
                        {"cate", cate("Drums", "Drum Kit", "Electronic", {"Acoustic", "Single"})}},
                       88200));
    PXAppleLoop loop(file.path);
    EXPECT_TRUE(loop.isAppleLoop());
    EXPECT_EQ(loop.readAppleLoopAttributes(), 0);
    const auto& p = loop.propertyDictionary();
    EXPECT_EQ(p["BPM"], "240.000");
    EXPECT_EQ(p["Loop Type"], "Real Instrument");
    EXPECT_EQ(p["Genre"], "Electronic");
    EXPECT_EQ(p["Instrument Category"], "Drums");
    EXPECT_EQ(p["Instrument Name"], "Drum Kit");
    EXPECT_EQ(p["Descriptors"], (nlohmann::json{"Acoustic", "Single"}));
    EXPECT_EQ(p["Time Signature"], "4/4");
    EXPECT_EQ(p["Root Key"], "D");
    EXPECT_EQ(p["Scale Type"], "major");
    EXPECT_EQ(p["Loop Mode"], "Looping");
    EXPECT_EQ(p["Number of Beats"], "8");
}

TEST(AppleLoop, BascValuesOutsideTheirTablesWriteNothing)
{
    struct Case { uint16_t rootKey; const char* key; uint16_t scale; const char* scaleName; uint16_t mode; const char* modeName; };
    const Case cases[] = {
        {48, "C", 0, "any", 2, "Non-Looping"},
        {59, "B", 4, "both", 1, "Looping"},
        {0xFFFF, "No Key", 1, "minor", 1, "Looping"},
        {60, nullptr, 5, nullptr, 3, nullptr},
        {47, nullptr, 3, "neither", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rootKey);
        LoopFile file(aiff({{"basc", basc(4, c.rootKey, c.scale, 6, 8, c.mode)}, {".mid", Bytes(2, 0)}}));
        PXAppleLoop loop(file.path);
        loop.readAppleLoopAttributes();
        const auto& p = loop.propertyDictionary();
        EXPECT_EQ(p.value("Root Key", "(none)"), c.key ? c.key : "(none)");
        EXPECT_EQ(p.value("Scale Type", "(none)"), c.scaleName ? c.scaleName : "(none)");
        EXPECT_EQ(p.value("Loop Mode", "(none)"), c.modeName ? c.modeName : "(none)");
        EXPECT_EQ(p["Time Signature"], "6/8");
        EXPECT_EQ(p["Loop Type"], "Software Instrument");
    }
}

TEST(AppleLoop, TempoIsLeftOutWhenTheHeaderGivesNoFrames)
{
    struct Case { const char* name; Bytes file; };
    Bytes noChannels = aiff({{"basc", basc(8, 48, 0, 4, 4, 1)}}, 16);
    noChannels[21] = 0;  // COMM channel count 0: no frame size
    const Case cases[] = {
        {"zero frame size", noChannels},
        {"no audio data", aiff({{"basc", basc(8, 48, 0, 4, 4, 1)}}, 0)},
        {"CAF without packets", caf(8000, 0, {metadataItem({"beat count", "4"})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFile file(c.file, c.file[0] == 'c' ? "loop.caf" : "loop.aif");
        PXAppleLoop loop(file.path);
        loop.readAppleLoopAttributes();
        EXPECT_FALSE(loop.propertyDictionary().contains("BPM"));
        EXPECT_EQ(loop.propertyDictionary()["Number of Beats"], c.file[0] == 'c' ? "4" : "8");
    }
}

TEST(AppleLoop, CateTextsAreBoundedAndMustBeUTF8)
{
    Bytes body = cate("Bass", "Synth Bass", "Rock", {"Clean", "Darkness with a long tail"});
    body[104] = static_cast<uint8_t>(0xC3);  // genre starts with a broken UTF-8 sequence
    body[105] = 'x';
    body.resize(222 + 50 + 20);  // the second descriptor runs past the end without its zero byte
    LoopFile file(aiff({{"cate", body}}));
    PXAppleLoop loop(file.path);
    loop.readAppleLoopAttributes();
    const auto& p = loop.propertyDictionary();
    EXPECT_FALSE(p.contains("Genre"));
    EXPECT_EQ(p["Instrument Category"], "Bass");
    EXPECT_EQ(p["Descriptors"], (nlohmann::json{"Clean"}));

    Bytes cut(4, 0);
    putText(cut, "Keyboards");  // the category runs into the end of the chunk
    LoopFile shortCate(aiff({{"cate", cut}}));
    PXAppleLoop shortLoop(shortCate.path);
    shortLoop.readAppleLoopAttributes();
    EXPECT_FALSE(shortLoop.propertyDictionary().contains("Instrument Category"));  // 4 + 50 bytes not present
    EXPECT_FALSE(shortLoop.propertyDictionary().contains("Descriptors"));
}

TEST(AppleLoop, CAFMetadataItemWalksKeyValuePairs)
{
    // 2 beats over 8,000 frames at 8 kHz: 120 BPM.
    LoopFile file(caf(8000, 8000,
                      {transientsItem(0, {}),
                       metadataItem({"mystery", "genre", "genre", "Electronic", "time signature", "4/4", "beat count",
                                     "2", "descriptors", "Dark,Grooving", "collection", "Pack 1", "theme", "Club"})}),
                  "loop.caf");
    PXAppleLoop loop(file.path);
    EXPECT_TRUE(loop.isAppleLoop());
    loop.readAppleLoopAttributes();
    const auto& p = loop.propertyDictionary();
    EXPECT_EQ(p["Genre"], "Electronic");
    EXPECT_EQ(p["Time Signature"], "4/4");
    EXPECT_EQ(p["Loop Mode"], "Looping");
    EXPECT_EQ(p["Number of Beats"], "2");
    EXPECT_EQ(p["Descriptors"], (nlohmann::json{"Dark", "Grooving"}));
    EXPECT_EQ(p["Album"], "Pack 1");
    EXPECT_EQ(p["theme"], "Club");
    EXPECT_EQ(p["BPM"], "120.000");
    EXPECT_FALSE(p.contains("mystery"));

    LoopFile plain(caf(8000, 10, {metadataItem({"genre", "Pop", "key signature"})}), "plain.caf");
    PXAppleLoop unfinished(plain.path);
    unfinished.readAppleLoopAttributes();
    EXPECT_EQ(unfinished.propertyDictionary()["Loop Mode"], "Non-Looping");
    EXPECT_EQ(unfinished.propertyDictionary()["Genre"], "Pop");
    EXPECT_FALSE(unfinished.propertyDictionary().contains("Root Key"));  // a key without its value
}

TEST(AppleLoop, TransientsBecomeSortedMarkers)
{
    struct Case { const char* name; Bytes file; const char* fileName; };
    const Case cases[] = {
        {"AIFF", aiff({{"trns", trns(5, {{1, 3000}, {0, 2000}, {1, 1000}, {1, 500}})}}), "t.aif"},
        {"CAF", caf(8000, 4, {metadataItem({}), transientsItem(5, {{1, 3000}, {2, 2000}, {1, 1000}, {1, 500}})}),
         "t.caf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFile file(c.file, c.fileName);
        PXAppleLoop loop(file.path);
        loop.readAppleLoopTransients();
        // The count claims five entries; only the four present are read, type 1 only.
        EXPECT_EQ(markerPositions(loop.sliceMarkers()), (std::vector<uint32_t>{500, 1000, 3000}));
        for (const auto& marker : loop.sliceMarkers().array())
            EXPECT_FALSE(marker->isBar());
    }
}

TEST(AppleLoop, OnlyLoopChunksOrTheMetadataItemMakeAnAppleLoop)
{
    struct Case { const char* name; Bytes file; const char* fileName; bool expected; };
    const Case cases[] = {
        {"AIFF with trns", aiff({{"trns", trns(0, {})}}), "a.aif", true},
        {"plain AIFF", aiff(), "b.aif", false},
        {"CAF with transients only", caf(8000, 4, {transientsItem(0, {})}), "c.caf", false},
        {"CAF with metadata", caf(8000, 4, {metadataItem({"genre", "Pop"})}), "d.caf", true},
        {"WAV", wav(), "e.wav", false},
        {"not audio", text("just some text, not a sound"), "f.aif", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFile file(c.file, c.fileName);
        PXAppleLoop loop(file.path);
        EXPECT_EQ(loop.isAppleLoop(), c.expected);
    }
}
