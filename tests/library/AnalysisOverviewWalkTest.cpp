// The folder walk behind analysis_overview: its time budget and the folders it cannot read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ScanFixtures.h"
#include "library/AnalysisOverviewTools.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;
using tl::AnalysisOverviewTools::walk;

TEST(AnalysisOverviewWalk, LooksAtTheClockOnlyEvery256Entries) {
    tl::test::TempFolder tree;
    for (int i = 0; i < 255; ++i) tl::test::writeBytes(tree / ("s" + std::to_string(i) + ".wav"), 4);
    // Already past its deadline, a walk of fewer than 256 entries still runs to the end.
    const auto longAgo = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    const auto small = walk(tree.path(), 1, longAgo, 1);
    EXPECT_TRUE(small.finished);
    EXPECT_EQ(small.files, 255);

    tl::test::writeBytes(tree / "s255.wav", 4);
    tl::test::writeBytes(tree / "s256.wav", 4);
    const auto late = walk(tree.path(), 1, longAgo, 1);
    EXPECT_FALSE(late.finished);
    EXPECT_EQ(late.files, 255) << "stopped at the 256th entry, before counting it";
    EXPECT_TRUE(walk(tree.path(), 1, std::chrono::steady_clock::now(), 60).finished);
}

TEST(AnalysisOverviewWalk, FoldersItCannotReadAreNamedNotCounted) {
    tl::test::OpenTempFolder tree;
    const fs::path root = tree.path() / "lib";
    tl::test::writeBytes(root / "open" / "a.wav", 4);
    tl::test::writeBytes(root / "closed" / "b.wav", 4);
    tl::test::writeBytes(tree.path() / "locked" / "c.wav", 4);
    fs::permissions(root, fs::perms(0755));
    fs::permissions(root / "open", fs::perms(0755));
    fs::permissions(root / "closed", fs::perms(0));
    fs::permissions(tree.path() / "locked", fs::perms(0));
    // Tests run as root, who reads every folder: the calls run in a child that has given up root.
    auto look = [&] {
        const auto tool = tl::AnalysisOverviewTools::tools().front();
        return tool.handler({{"folder", root.string()}}) + "\n" +
               tool.handler({{"folder", (tree.path() / "locked").string()}, {"seconds", 5000}});
    };
    const auto out = ::geteuid() == 0 ? tl::test::outputAsNobody(look) : std::optional<std::string>(look());
    if (!out) GTEST_SKIP() << "could not drop root to make a folder unreadable";
    const size_t newline = out->find('\n');
    const json inside = json::parse(out->substr(0, newline));
    const json locked = json::parse(out->substr(newline + 1));

    EXPECT_EQ(inside["files"], 1);
    EXPECT_EQ(inside["unreadable"], json({(root / "closed").string()}));
    EXPECT_EQ(inside["scanNote"], "1 folder(s) couldn't be read and aren't counted");
    EXPECT_FALSE(inside.contains("scan")) << "the walk went on past the closed folder";

    EXPECT_EQ(locked["files"], 0);
    EXPECT_EQ(locked["folders"], json::array());
    EXPECT_EQ(locked["unreadable"], json({(tree.path() / "locked").string()}));
    EXPECT_EQ(locked["scanNote"], "1 folder(s) couldn't be read and aren't counted");
    EXPECT_EQ(locked["scan"],
              "stopped at 600 s before the whole folder was walked \u2014 the counts are of what was seen; pass more "
              "seconds or ask about a subfolder");
}
