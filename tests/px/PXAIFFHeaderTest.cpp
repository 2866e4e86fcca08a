#include <gtest/gtest.h>

#include "ChunkFixtures.h"
#include "support/TestSupport.h"
#include "px/FourCharCode.h"
#include "px/PXAIFFHeader.h"

using namespace px;
using namespace px::test;

namespace {

Bytes marker(uint16_t id, uint32_t position, const std::string& name) {
    Bytes b;
    putBE16(b, id);
    putBE32(b, position);
    b.push_back(static_cast<uint8_t>(name.size()));
    putText(b, name);
    if (name.size() % 2 == 0) b.push_back(0);  // length byte plus text made even
    return b;
}

Bytes markChunk(uint16_t count, const std::vector<Bytes>& markers) {
    Bytes b;
    putBE16(b, count);
    for (const auto& m : markers) append(b, m);
    return b;
}

Bytes instChunk(uint8_t baseNote, uint16_t sustainBegin, uint16_t sustainEnd) {
    Bytes b{baseNote, 0, 0, 127, 0, 127};
    putBE16(b, 0);  // gain
    putBE16(b, 1);  // sustain loop: forward
    putBE16(b, sustainBegin);
    putBE16(b, sustainEnd);
    putBE16(b, 0);
    putBE16(b, 0);
    putBE16(b, 0);
    return b;
}

struct MarkerView {
    uint32_t position;
    std::string label;
    bool loopStart;
    bool loopEnd;
    bool operator==(const MarkerView&) const = default;
};

std::vector<MarkerView> markersOf(const PXSliceMarkers& markers) {
    std::vector<MarkerView> views;
    for (const auto& m : markers.array()) views.push_back({m->markerPosition(), m->label(), m->isLoopStart(), m->isLoopEnd()});
    return views;
}

}  // namespace

TEST(PXAIFFHeader, ReadsMarkersAndTheSustainLoopTheyName) {
    tl::test::TempFolder folder;
    const Bytes marks = markChunk(5, {marker(1, 100, "one"), marker(2, 200, ""), marker(3, 300, "Loop"),
                                      marker(4, 900, "End!"), marker(5, 400, "\xff\xfe")});
    const auto path = writeFile(folder / "pad.aif", aiff({{"INST", instChunk(48, 3, 4)}, {"MARK", marks}}));
    PXAIFFHeader header(path.string());
    EXPECT_EQ(header.readHeader(), 0);
    ASSERT_TRUE(header.instrumentChunk().has_value());
    EXPECT_EQ((*header.instrumentChunk())[instrument::kBaseNote], 48);
    EXPECT_EQ(markersOf(header.sliceMarkers()),
              (std::vector<MarkerView>{{100, "one", false, false}, {200, "", false, false}, {400, "", false, false},
                                       {300, "Loop", true, false}, {900, "End!", false, true}}));
}

TEST(PXAIFFHeader, StopsAtTheEndOfAMarkerChunkThatPromisesMore) {
    tl::test::TempFolder folder;
    Bytes cut = markChunk(40, {marker(1, 10, "a"), marker(2, 20, "bb")});
    cut.resize(cut.size() - 3);  // the second marker's name is cut off
    const auto path = writeFile(folder / "cut.aif", aiff({{"MARK", cut}}));
    PXAIFFHeader header(path.string());
    header.readHeader();
    EXPECT_EQ(markersOf(header.sliceMarkers()), (std::vector<MarkerView>{{10, "a", false, false}}));
    // Without INST the default instrument stands.
    EXPECT_EQ((*header.instrumentChunk())[instrument::kBaseNote], 60);
    EXPECT_EQ((*header.instrumentChunk())[instrument::kHighVelocity], 127);
}

TEST(PXAIFFHeader, WritesMarkersAndInstrumentIntoTheFillerAndReadsThemBack) {
    tl::test::TempFolder folder;
    const Bytes original = aiff({{"FLLR", Bytes(4000, 0)}}, 6);
    const auto path = writeFile(folder / "loop.aif", original);
    {
        PXAIFFHeader writer(path.string());
        auto add = [&](uint32_t position, const char* label, bool start, bool end) {
            auto m = PXSliceMarker::marker();
            m->setMarkerPosition(position);
            m->setLabel(label);
            m->setIsLoopStart(start);
            m->setIsLoopEnd(end);
            writer.sliceMarkers().addSlice(m);
        };
        add(0, "Hit", false, false);
        add(120, "Snare", false, false);
        add(40, "Loop Start", true, false);
        add(5000, "Loop End", false, true);
        writer.sliceMarkers().sort();
        ASSERT_EQ(writer.writeHeader(), 0);
    }
    const Bytes written = readFile(path);
    ASSERT_EQ(written.size(), original.size());
    // Everything behind the filler (the SSND chunk with the audio) is untouched.
    const size_t fillerEnd = 12 + 26 + 8 + 4000;
    EXPECT_TRUE(std::equal(written.begin() + fillerEnd, written.end(), original.begin() + fillerEnd));

    PXAIFFHeader reader(path.string());
    ASSERT_TRUE(reader.openFile());
    const auto mark = reader.copyDataForChunkID(fourCC("MARK"));
    const auto filler = reader.copyDataForChunkID(fourCC("FLLR"));
    ASSERT_TRUE(mark && filler);
    const size_t markBytes = 8 + mark->size;
    EXPECT_EQ(markBytes, 10u + (6 + 4) + (6 + 6) + (6 + 12) + (6 + 10));  // names padded to even
    EXPECT_EQ(filler->size, 4000 - markBytes - 28);
    EXPECT_NE(reader.scanForChunkID(fourCC("SSND")), 0u);
    reader.closeFile();

    reader.readHeader();
    EXPECT_EQ(markersOf(reader.sliceMarkers()),
              (std::vector<MarkerView>{{0, "Hit", false, false}, {120, "Snare", false, false},
                                       {40, "Loop Start", true, false}, {5000, "Loop End", false, true}}));
}

TEST(PXAIFFHeader, NeverWritesOutsideAFillerThatCannotTakeTheChunks) {
    tl::test::TempFolder folder;
    Bytes pastEnd = aiff();
    putText(pastEnd, "FLLR");
    putBE32(pastEnd, 4000);
    putZeros(pastEnd, 100);
    // An MP3 whose ID3 tag holds, at offset 12 where a chunk walk starts, bytes that read as a
    // filler chunk: the file has no chunks, so nothing may be written into its tag or its audio.
    Bytes tag;
    putText(tag, "ID3");
    append(tag, {3, 0, 0, 0, 0, 0, 2 + 8 + 64});  // version 3, no flags, sync-safe size
    putZeros(tag, 2);
    putText(tag, "FLLR");
    putBE32(tag, 64);
    putZeros(tag, 64);
    const std::pair<const char*, Bytes> cases[] = {
        {"an MP3 is not a chunked file", mp3(30, tag)},
        {"no filler", aiff()},
        {"filler smaller than the instrument chunk", aiff({{"FLLR", Bytes(20, 0)}})},
        {"filler declared past the end of the file", pastEnd},
        {"filler of size 0", aiff({{"FLLR", {}}})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto path = writeFile(folder / "file.aif", bytes);
        PXAIFFHeader header(path.string());
        auto m = PXSliceMarker::marker();
        m->setMarkerPosition(10);
        header.sliceMarkers().addSlice(m);
        EXPECT_EQ(header.writeHeader(), kHeaderWriteError);
        EXPECT_EQ(readFile(path), bytes);
    }
}

TEST(PXAIFFHeader, DropsMarkersThatWouldReachTheLimit) {
    PXAIFFHeader header("unused.aif");
    for (uint32_t i = 0; i < 3; ++i) {
        auto m = PXSliceMarker::marker();
        m->setMarkerPosition(i * 10);
        m->setLabel("ab");  // 6 + 1 + 2 + 1 = 10 bytes each
        header.sliceMarkers().addSlice(m);
    }
    EXPECT_FALSE(PXAIFFHeader("none.aif").createMarkerBuffer(100).has_value());
    const std::pair<uint32_t, uint16_t> cases[] = {{41, 3}, {40, 2}, {30, 1}, {21, 1}, {11, 0}};
    for (const auto& [limit, count] : cases) {
        SCOPED_TRACE(limit);
        const auto buffer = header.createMarkerBuffer(limit);
        ASSERT_TRUE(buffer.has_value());
        EXPECT_EQ(readBE16(buffer->data() + 8), count);
        EXPECT_EQ(buffer->size(), 10u + 10u * count);
        EXPECT_EQ(readBE32(buffer->data() + 4), buffer->size() - 8);
    }
}
