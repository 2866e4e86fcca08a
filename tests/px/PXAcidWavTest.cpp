#include <gtest/gtest.h>

#include "ChunkFixtures.h"
#include "support/TestSupport.h"
#include "px/PXAcidWav.h"
#include "px/PXSNMDHeader.h"

using namespace px;
using namespace px::test;

namespace {

Bytes acidChunk(uint32_t flags, uint16_t root, uint32_t beats, uint16_t denominator, uint16_t numerator, float tempo) {
    Bytes b;
    putLE32(b, flags);
    putLE16(b, root);
    putZeros(b, 6);
    putLE32(b, beats);
    putLE16(b, denominator);
    putLE16(b, numerator);
    uint32_t bits;
    std::memcpy(&bits, &tempo, 4);
    putLE32(b, bits);
    return b;
}

Bytes sndmRecord(uint32_t token, const std::string& value, std::optional<uint32_t> recordSize = std::nullopt,
                 std::optional<uint16_t> valueLength = std::nullopt) {
    Bytes b;
    const size_t padded = (value.size() + 1) & ~size_t(1);
    putBE32(b, recordSize.value_or(static_cast<uint32_t>(12 + padded)));
    putBE32(b, token);
    putBE16(b, valueLength.value_or(static_cast<uint16_t>(value.size())));
    putBE16(b, 0);
    putText(b, value);
    putZeros(b, padded - value.size());
    return b;
}

PropertyDictionary acidKeys(const Bytes& file) {
    tl::test::TempFolder folder;
    PXAcidWav header(writeFile(folder / "loop.wav", file).string());
    EXPECT_TRUE(header.isAcidWav());
    EXPECT_EQ(header.readAcidLoopAttributes(), 0);
    PropertyDictionary keys = header.propertyDictionary();
    for (const char* technical : {"Audio Stream Basic Description", "Audio Data Size", "Audio File Format", "Audio Packet Size"})
        keys.erase(technical);
    return keys;
}

}  // namespace

TEST(PXAcidWav, ReadsTheLoopChunkIntoTheDisplayKeys) {
    struct Case {
        const char* name;
        Bytes file;
        PropertyDictionary keys;
    };
    const Case cases[] = {
        {"one shot in D", wav({{"acid", acidChunk(0x03, 62, 16, 4, 4, 120.0f)}}),
         {{"Root Key", "D"}, {"Number of Beats", "16"}, {"Time Signature", "4/4"}, {"BPM", "120.000"}, {"Loop Mode", "One Shot"}}},
        {"root note taken modulo 12", wav({{"acid", acidChunk(0x02, 74, 8, 8, 6, 92.5f)}}),
         {{"Root Key", "D"}, {"Number of Beats", "8"}, {"Time Signature", "6/8"}, {"BPM", "92.500"}, {"Loop Mode", "Looping"}}},
        // 705,600 bytes of 16-bit stereo at 44.1 kHz are 4 s: 8 beats make 120 BPM.
        {"tempo from the length", wav({{"acid", acidChunk(0, 0, 8, 4, 4, 0.0f)}}, {}, 705600),
         {{"Root Key", "No Root"}, {"Number of Beats", "8"}, {"Time Signature", "4/4"}, {"BPM", "120.000"}, {"Loop Mode", "Looping"}}},
        {"no length to divide by", wav({{"acid", acidChunk(0, 0, 8, 4, 4, 0.0f)}}, {}, 0),
         {{"Root Key", "No Root"}, {"Number of Beats", "8"}, {"Time Signature", "4/4"}, {"Loop Mode", "Looping"}}},
        {"zero frame size", wav({{"acid", acidChunk(0, 0, 8, 4, 4, 0.0f)}}, {}, 64, pcmFormat(0, 44100, 16)),
         {{"Root Key", "No Root"}, {"Number of Beats", "8"}, {"Time Signature", "4/4"}, {"Loop Mode", "Looping"}}},
        {"short chunk", wav({{"acid", Bytes{0x01, 0, 0, 0}}}, {}, 0),
         {{"Root Key", "No Root"}, {"Number of Beats", "0"}, {"Time Signature", "0/0"}, {"Loop Mode", "One Shot"}}},
        {"INFO summary rides along", wav({{"acid", acidChunk(0, 0, 4, 4, 4, 100.0f)}, {"LIST", [] {
                                             Bytes l = text("INFOINAM");
                                             putLE32(l, 4);
                                             putText(l, "Hat");
                                             l.push_back(0);
                                             return l;
                                         }()}}),
         {{"Root Key", "No Root"}, {"Number of Beats", "4"}, {"Time Signature", "4/4"}, {"BPM", "100.000"},
          {"Loop Mode", "Looping"}, {"Description", "Name: Hat\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(acidKeys(c.file), c.keys);
    }
}

TEST(PXAcidWav, DecodesLittleEndianSingles) {
    const std::pair<Bytes, float> cases[] = {
        {{0, 0, 0xF0, 0x42}, 120.0f}, {{0, 0, 0, 0}, 0.0f}, {{0, 0, 0x80, 0xBF}, -1.0f}, {{0, 0, 0x80, 0x7F}, 0.0f},
    };
    for (const auto& [bytes, value] : cases) EXPECT_EQ(Float32Endian_LtoN(bytes.data()), value);
}

TEST(PXSNMDHeader, ReadsTaggedRecordsAndKeepsThoseBeforeADamagedOne) {
    tl::test::TempFolder folder;
    Bytes good;
    append(good, sndmRecord(PXSNMDHeader::keyToToken("Keywords"), "kick, dry"));
    append(good, sndmRecord(PXSNMDHeader::keyToToken("BPM"), "128"));
    append(good, sndmRecord(0xA97A7A7A, "unknown token"));
    append(good, sndmRecord(PXSNMDHeader::keyToToken("BPM"), "140"));  // a later record replaces
    append(good, sndmRecord(PXSNMDHeader::keyToToken("Mic"), "\xff\xfe"));
    Bytes damaged = good;
    append(damaged, sndmRecord(PXSNMDHeader::keyToToken("Title"), "long", std::nullopt, 900));
    append(damaged, sndmRecord(PXSNMDHeader::keyToToken("Notes"), "never reached"));

    const PropertyDictionary expected = {{"Keywords", "kick, dry"}, {"BPM", "140"}};
    for (const auto& [name, body] : {std::pair{"good.aif", good}, std::pair{"damaged.wav", damaged}}) {
        SCOPED_TRACE(name);
        const bool isWav = std::string(name).ends_with(".wav");
        const auto path = writeFile(folder / name, isWav ? wav({{"SNDM", body}}) : aiff({{"SNDM", body}}));
        EXPECT_TRUE(PXSNMDHeader::supportsSNDMMetadata(path.string()));
        PXSNMDHeader header(path.string());
        ASSERT_TRUE(header.hasSNMDChunk());
        EXPECT_TRUE(header.readSNMD());
        EXPECT_EQ(header.propertyDictionary()["SNDM Metadata"], expected);
    }

    const auto plain = writeFile(folder / "plain.wav", wav());
    PXSNMDHeader none(plain.string());
    EXPECT_FALSE(none.hasSNMDChunk());
    EXPECT_TRUE(none.readSNMD());
    EXPECT_FALSE(none.propertyDictionary().contains("SNDM Metadata"));
    EXPECT_FALSE(PXSNMDHeader((folder / "absent.wav").string()).readSNMD());
    writeFile(folder / "song.mp3", wav());
    EXPECT_FALSE(PXSNMDHeader::supportsSNDMMetadata((folder / "song.mp3").string()));
}

TEST(PXSNMDHeader, HostileRecordSizesEndTheWalk) {
    tl::test::TempFolder folder;
    const std::pair<const char*, Bytes> cases[] = {
        {"record size 0", sndmRecord(PXSNMDHeader::keyToToken("Title"), "T", 0)},
        {"record size past the end", sndmRecord(PXSNMDHeader::keyToToken("Title"), "T", 0xFFFFFFFF)},
        {"header cut off", [] { Bytes b = sndmRecord(PXSNMDHeader::keyToToken("Title"), "T"); putZeros(b, 5); return b; }()},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        PXSNMDHeader header(writeFile(folder / "x.wav", wav({{"SNDM", body}})).string());
        EXPECT_TRUE(header.readSNMD());
        EXPECT_EQ(header.propertyDictionary()["SNDM Metadata"], (PropertyDictionary{{"Title", "T"}}));
    }
}

TEST(PXSNMDHeader, TranslatesBetweenFieldNamesAndTokens) {
    EXPECT_EQ(PXSNMDHeader::keyToToken("Rating"), 0xA9524154u);
    EXPECT_EQ(PXSNMDHeader::tokenToKey(PXSNMDHeader::keyToToken("Rating")), "Rating");
    EXPECT_EQ(PXSNMDHeader::keyToToken("rating"), 0u);
    EXPECT_EQ(PXSNMDHeader::tokenToKey(0x12345678), "");
    EXPECT_EQ(PXSNMDHeader::tokenToKey(0xA96B7764), "Keywords");
}
