#include <gtest/gtest.h>

#include "ChunkFixtures.h"
#include "support/TestSupport.h"
#include "px/FourCharCode.h"
#include "px/PXWAVToNativeHeader.h"

using namespace px;
using namespace px::test;

namespace {

Bytes smplChunk(uint32_t unityNote, std::vector<std::pair<uint32_t, uint32_t>> loops, uint32_t pitchFraction = 0) {
    Bytes b;
    putLE32(b, 0);              // manufacturer
    putLE32(b, 0);              // product
    putLE32(b, 22676);          // sample period
    putLE32(b, unityNote);
    putLE32(b, pitchFraction);
    putLE32(b, 0);
    putLE32(b, 0);
    putLE32(b, static_cast<uint32_t>(loops.size()));
    putLE32(b, 0);
    for (const auto& [start, end] : loops) {
        putLE32(b, 0);
        putLE32(b, 0);
        putLE32(b, start);
        putLE32(b, end);
        putLE32(b, 0);
        putLE32(b, 0);
    }
    return b;
}

Bytes infoEntry(const char* tag, const std::string& value, std::optional<uint32_t> declared = std::nullopt) {
    Bytes b;
    putText(b, tag);
    putLE32(b, declared.value_or(static_cast<uint32_t>(value.size())));
    putText(b, value);
    if (value.size() % 2) b.push_back(0);
    return b;
}

Bytes infoList(const std::vector<Bytes>& entries, const char* type = "INFO") {
    Bytes b;
    putText(b, type);
    for (const auto& e : entries) append(b, e);
    return b;
}

std::string descriptionOf(const Bytes& file) {
    tl::test::TempFolder folder;
    const auto path = writeFile(folder / "tags.wav", file);
    PXWAVToNativeHeader header(path.string());
    header.setLittleEndianFormatOnDisk(true);
    if (!header.openFile()) return "<not opened>";
    header.readAndConvertListChunk();
    header.closeFile();
    const auto& dictionary = header.propertyDictionary();
    return dictionary.contains("Description") ? dictionary["Description"].get<std::string>() : "";
}

}  // namespace

TEST(PXWAVToNativeHeader, ConvertsSamplerAndInstrumentChunks) {
    tl::test::TempFolder folder;
    const auto loopOnly = writeFile(folder / "loop.wav", wav({{"smpl", smplChunk(60, {{1000, 9000}}, 0x80000012)}}));
    PXWAVToNativeHeader header(loopOnly.string());
    EXPECT_EQ(header.readHeader(), 0);
    EXPECT_EQ((*header.instrumentChunk())[instrument::kBaseNote], 60);
    EXPECT_EQ((*header.instrumentChunk())[instrument::kDetune], 0x12);
    const auto& markers = header.sliceMarkers();
    ASSERT_EQ(markers.count(), 2);
    EXPECT_EQ(markers.loopStartObject()->markerPosition(), 1000u);
    EXPECT_EQ(markers.loopStartObject()->label(), "Loop Start");
    EXPECT_EQ(markers.loopEndObject()->markerPosition(), 9000u);
    EXPECT_EQ(markers.loopEndObject()->label(), "Loop End");
    EXPECT_FALSE(header.isLittleEndianFormatOnDisk());

    // inst comes after smpl and wins; its signed gain is widened.
    const Bytes inst{64, 0xFB, 0xFD, 10, 100, 1, 120};
    const auto both = writeFile(folder / "both.wav", wav({{"smpl", smplChunk(60, {})}, {"inst", inst}}));
    PXWAVToNativeHeader second(both.string());
    second.readHeader();
    const InstrumentRecord& record = *second.instrumentChunk();
    EXPECT_EQ(record[instrument::kBaseNote], 64);
    EXPECT_EQ(record[instrument::kDetune], 0xFB);
    EXPECT_EQ(readBE16(record.data() + instrument::kGain), 0xFFFD);
    EXPECT_EQ(record[instrument::kLowNote], 10);
    EXPECT_EQ(record[instrument::kHighNote], 100);
    EXPECT_EQ(record[instrument::kLowVelocity], 1);
    EXPECT_EQ(record[instrument::kHighVelocity], 120);
    EXPECT_EQ(second.sliceMarkers().count(), 0);
}

TEST(PXWAVToNativeHeader, ShortSamplerChunksReadOnlyWhatTheyHold) {
    tl::test::TempFolder folder;
    Bytes cut = smplChunk(72, {{5, 6}});
    cut.resize(50);  // the loop count says 1 but the loop's end position is cut off
    const auto path = writeFile(folder / "cut.wav", wav({{"smpl", cut}, {"inst", Bytes{50, 1}}}));
    PXWAVToNativeHeader header(path.string());
    header.readHeader();
    EXPECT_EQ((*header.instrumentChunk())[instrument::kBaseNote], 50);
    EXPECT_EQ((*header.instrumentChunk())[instrument::kHighNote], 127);
    EXPECT_EQ(header.sliceMarkers().count(), 0);
}

TEST(PXWAVToNativeHeader, SummarisesInfoTagsInFileOrder) {
    struct Case {
        const char* name;
        Bytes list;
        std::string description;
    };
    Bytes nested;  // a LIST inside the LIST is one entry, stepped over by its size
    putText(nested, "LIST");
    putLE32(nested, 4);
    putText(nested, "INFO");
    const Case cases[] = {
        {"two tags", infoList({infoEntry("INAM", std::string("Kick\0", 5)), infoEntry("ICMT", "dry")}),
         "Name: Kick\nComments: dry\n"},
        {"text without terminator loses its last byte", infoList({infoEntry("IART", "Band")}), "Artist: Ban\n"},
        {"unknown tags add nothing", infoList({infoEntry("IXYZ", "x"), infoEntry("ISFT", "Rec")}), "Source: Rec\n"},
        {"audio inside the list stores nothing", infoList({infoEntry("INAM", "a"), infoEntry("data", "zz")}), ""},
        {"nested list", infoList({nested, infoEntry("IGNR", "Dub")}), "Genre: Dub\n"},
        {"empty and oversized texts", infoList({infoEntry("INAM", ""), infoEntry("ICMT", std::string(3000, 'x')),
                                                infoEntry("IENG", "Al")}), "Engineer: A\n"},
        {"size past the end of the list", infoList({infoEntry("IKEY", "kw"), infoEntry("ICOP", "me", 0xFFFFFFF0u)}),
         "Keywords: k\n"},
        {"text cut by the end of the list", infoList({infoEntry("IKEY", "kw"), infoEntry("ICOP", "me", 40)}),
         "Keywords: k\nCopyright: me\n"},
        {"entry header cut off", [] { Bytes b = infoList({infoEntry("IMED", "CD")}); putText(b, "INA"); return b; }(),
         "Medium: C\n"},
        {"adtl list", infoList({infoEntry("ITCH", "Jo")}, "adtl"), "Digitizer: J\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(descriptionOf(wav({{"LIST", c.list}})), c.description);
    }
}

TEST(PXWAVToNativeHeader, WritesTheSamplerChunkIntoTheFillerAndKeepsTheAudioReachable) {
    tl::test::TempFolder folder;
    const Bytes inst{62, 0, 0, 0, 127, 0, 127};
    const Bytes original = wav({{"smpl", smplChunk(62, {})}, {"inst", inst}, {"FLLR", Bytes(200, 0)}}, {}, 32);
    const auto path = writeFile(folder / "loop.wav", original);
    {
        PXWAVToNativeHeader writer(path.string());
        writer.readHeader();
        auto start = PXSliceMarker::marker();
        start->setMarkerPosition(2);
        start->setIsLoopStart(true);
        auto end = PXSliceMarker::marker();
        end->setMarkerPosition(7);
        end->setIsLoopEnd(true);
        writer.sliceMarkers().addSlice(start);
        writer.sliceMarkers().addSlice(end);
        ASSERT_EQ(writer.writeHeader(), 0);
    }
    const Bytes written = readFile(path);
    ASSERT_EQ(written.size(), original.size());
    EXPECT_TRUE(std::equal(written.end() - 40, written.end(), original.end() - 40));  // data chunk untouched

    PXWAVToNativeHeader reader(path.string());
    reader.setLittleEndianFormatOnDisk(true);
    ASSERT_TRUE(reader.openFile());
    // The new chunks stand where the filler began; the walk still reaches the audio behind them.
    const uint64_t fillerAt = 12 + 24 + (8 + 36) + (8 + 8);  // behind fmt, smpl and inst
    const uint64_t smplAt = reader.scanForChunkID(fourCC("smpl"), fillerAt);
    EXPECT_EQ(smplAt, fillerAt);
    EXPECT_EQ(reader.scanForChunkID(fourCC("inst"), fillerAt), fillerAt + 68);
    const auto filler = reader.copyDataForChunkID(fourCC("FLLR"));
    ASSERT_TRUE(filler.has_value());
    EXPECT_EQ(filler->size, 200u - 68 - 16);
    EXPECT_NE(reader.scanForChunkID(fourCC("data"), fillerAt), 0u);
    const auto smpl = reader.copyDataForChunkID(fourCC("smpl"), fillerAt);
    ASSERT_TRUE(smpl.has_value());
    EXPECT_EQ(smpl->size, 60u);
    EXPECT_EQ(readLE32(smpl->data() + 12), 62u);  // the header read from the file
    EXPECT_EQ(readLE32(smpl->data() + 28), 1u);
    EXPECT_EQ(readLE32(smpl->data() + 44), 2u);
    EXPECT_EQ(readLE32(smpl->data() + 48), 7u);
    reader.closeFile();
}

TEST(PXWAVToNativeHeader, RefusesAFillerTooSmallForTheSamplerChunk) {
    tl::test::TempFolder folder;
    for (const size_t fillerSize : {size_t(0), size_t(60), size_t(68)}) {
        SCOPED_TRACE(fillerSize);
        const Bytes original = wav({{"FLLR", Bytes(fillerSize, 0)}});
        const auto path = writeFile(folder / "small.wav", original);
        PXWAVToNativeHeader writer(path.string());
        for (uint32_t position : {10u, 20u}) {
            auto m = PXSliceMarker::marker();
            m->setMarkerPosition(position);
            writer.sliceMarkers().addSlice(m);
        }
        EXPECT_EQ(writer.writeHeaderAsWav(), kHeaderWriteError);
        EXPECT_EQ(readFile(path), original);
    }
}
