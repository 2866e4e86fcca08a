#include <gtest/gtest.h>

#include "ChunkFixtures.h"
#include "px/ChunkScanner.h"
#include "px/FourCharCode.h"

using namespace px;
using namespace px::test;

namespace {

std::optional<uint64_t> findOffset(const Bytes& file, const char* id, bool little = true) {
    MemoryByteSource source(file.data(), file.size());
    const auto chunk = ChunkScanner(source, little).find(fourCC(id));
    if (!chunk) return std::nullopt;
    return chunk->offset;
}

}  // namespace

TEST(ChunkScanner, FindsChunksBehindPaddedAndStopsAtEmptyOnes) {
    // "odd " has 3 body bytes and one pad byte, so "bext" sits at 12 + 24 + 12 = 48.
    const Bytes padded = wav({{"odd ", text("abc")}, {"bext", text("x")}});
    EXPECT_EQ(findOffset(padded, "bext"), 12u + 24u + 12u);
    // A declared size of 0 ends the walk even though the wanted chunk follows.
    EXPECT_EQ(findOffset(wav({{"JUNK", {}}, {"bext", text("x")}}), "bext"), std::nullopt);
    // The same walk over IFF sizes.
    EXPECT_EQ(findOffset(aiff({{"odd ", text("abc")}, {"MARK", text("xy")}}), "MARK", false), 12u + 26u + 12u);
}

TEST(ChunkScanner, HostileSizesGiveCleanResults) {
    struct Case {
        const char* name;
        Bytes file;
        const char* id;
        bool found;
        size_t copied;  // bytes the copy holds when found
    };
    Bytes cutHeader = riff({});
    putText(cutHeader, "bext");
    cutHeader.push_back(9);  // the size field is cut after one byte
    Bytes cutBefore = riff({});
    putText(cutBefore, "JUNK");
    putLE32(cutBefore, 100);  // runs past the end, so nothing follows it
    const Case cases[] = {
        {"declared size past the end", wav({}, {{"bext", text("12345678"), 0xFFFFFFF0u}}), "bext", true, 8},
        {"huge declared size in front ends the walk", wav({{"JUNK", text("ab"), 0xFFFFFFFFu}, {"bext", text("x")}}),
         "bext", false, 0},
        {"size field cut off", cutHeader, "bext", true, 0},
        {"chunk body running past the end", cutBefore, "bext", false, 0},
        {"empty file body", riff({}), "bext", false, 0},
        {"header only", text("RIFF"), "bext", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryByteSource source(c.file.data(), c.file.size());
        ChunkScanner scanner(source, true);
        const auto copy = scanner.copy(fourCC(c.id));
        ASSERT_EQ(copy.has_value(), c.found);
        if (!copy) continue;
        EXPECT_EQ(copy->size, c.copied);
        ASSERT_EQ(copy->storage.size(), c.copied + 2);
        EXPECT_EQ(copy->storage[c.copied], 0);
        EXPECT_EQ(copy->storage[c.copied + 1], 0);
        EXPECT_LE(scanner.list().size(), 8u);
    }
}

TEST(ChunkScanner, RefusesBodiesAboveTheCap) {
    const Bytes file = wav({{"bext", Bytes(64, 'a')}});
    MemoryByteSource source(file.data(), file.size());
    ChunkScanner scanner(source, true);
    EXPECT_FALSE(scanner.copy(fourCC("bext"), kFirstChunkOffset, 63).has_value());
    const auto copy = scanner.copy(fourCC("bext"), kFirstChunkOffset, 64);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->size, 64u);
}

TEST(ChunkScanner, ListsEveryChunkIncludingEmptyOnes) {
    const Bytes file = wav({{"JUNK", {}}, {"odd ", text("abc")}});
    MemoryByteSource source(file.data(), file.size());
    const auto chunks = ChunkScanner(source, true).list();
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(fourCCText(chunks[1].id), "JUNK");
    EXPECT_EQ(chunks[2].declaredSize, 3u);
    EXPECT_EQ(fourCCText(chunks[3].id), "data");
}
