#include <gtest/gtest.h>

#include <string>

#include "metadata/ContentDigest.h"
#include "platform/ChildProcess.h"
#include "support/TestSupport.h"

using tl::XXH128;

namespace {

// Bytes that repeat only after a long stretch, so that a piece read twice or skipped changes the
// digest.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = char(x & 0xff);
    }
    return bytes;
}

}  // namespace

TEST(ContentDigest, MatchesXxhsumForEmptySmallAndMultiPieceFiles) {
    tl::test::TempFolder folder;
    const std::pair<const char*, size_t> files[] = {
        {"empty.bin", 0}, {"small.bin", 3}, {"one-piece.bin", XXH128::kReadSize}, {"large.bin", 3 * XXH128::kReadSize + 7}};
    for (const auto& [name, size] : files) tl::test::writeText(folder / name, pattern(size));

    // The digest of zero bytes is fixed by the algorithm.
    EXPECT_EQ(XXH128::digestOfFile(folder / "empty.bin")->hex(), "99aa06d3014798d86001c324468d497f");
    EXPECT_EQ(XXH128::digest(std::string_view()).hex(), "99aa06d3014798d86001c324468d497f");

    if (!tl::findProgram("xxhsum")) GTEST_SKIP() << "xxhsum is not installed";
    for (const auto& [name, size] : files) {
        SCOPED_TRACE(name);
        const auto path = folder / name;
        const auto result = tl::runProcess({"xxhsum", "-H128", path.string()});
        ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
        const std::string expected = result.output.substr(0, 32);
        const auto streamed = XXH128::digestOfFile(path);
        ASSERT_TRUE(streamed);
        EXPECT_EQ(streamed->hex(), expected);
        // The one-call digest of the same bytes agrees with the streamed one.
        EXPECT_EQ(XXH128::digest(tl::test::readText(path)), *streamed);
    }
}

TEST(ContentDigest, SliceDigestsOnlyItsOwnBytesAndTextKeepsLeadingZeros) {
    const std::string whole = "xx" + pattern(5000) + "yy";
    const std::string_view slice = std::string_view(whole).substr(2, 5000);
    const std::string copy(slice);
    EXPECT_EQ(XXH128::digest(slice), XXH128::digest(copy));
    EXPECT_NE(XXH128::digest(slice), XXH128::digest(whole));

    EXPECT_EQ((XXH128{0x1, 0xab}).hex(), "00000000000000ab0000000000000001");
    EXPECT_EQ((XXH128{0, 0}).hex(), std::string(32, '0'));
    EXPECT_EQ((XXH128{~0ull, 0x0123456789abcdefull}).hex(), "0123456789abcdefffffffffffffffff");
}

TEST(ContentDigest, FileThatIsNotARegularFileHasNoDigest) {
    tl::test::TempFolder folder;
    EXPECT_FALSE(XXH128::digestOfFile(folder / "missing.bin"));
    EXPECT_FALSE(XXH128::digestOfFile(folder.path()));
}
