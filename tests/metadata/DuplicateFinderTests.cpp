#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisDB.h"
#include "metadata/DuplicateFinder.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace tl;
using DuplicateFinder::DupSet;
using DuplicateFinder::Report;

namespace {

// Sound files in a temporary folder with their vectors in a store of their own; labels "a".."e"
// are the indices 0..4, and a score p gives the weight sqrt(p).
struct Library {
    test::TempFolder folder;
    Queue dbQueue{"dupes-db"};
    Queue storeQueue{"dupes-store"};
    AnalysisDB db{folder / "Analysis.sqlite", dbQueue,
                  AnalysisDB::Timing{std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1)}};
    EmbeddingStore store{db, storeQueue, [] { return std::vector<std::string>{"a", "b", "c", "d", "e"}; }};

    fs::path file(const std::string& name, const std::string& contents) {
        const fs::path path = folder / name;
        test::writeText(path, contents);
        return path;
    }
    fs::path sound(const std::string& name, const CategoryScores& scores) {
        const fs::path path = file(name, "sound " + name);
        store.put(path.string(), "classic", scores);
        return path;
    }
    Report find(const std::vector<fs::path>& urls, double threshold = 0.985,
                const DuplicateFinder::VectorComputer* computer = nullptr, int64_t cap = 500, bool computeMissing = true) {
        return DuplicateFinder::find(urls, computeMissing, cap, computer, threshold,
                                     DuplicateFinder::Sources{&store, [] { return std::string("classic"); }});
    }
    double similarity(const fs::path& x, const fs::path& y) {
        return sparseCosineSimilarity(*store.vector(x.string(), "classic"), *store.vector(y.string(), "classic"));
    }
};

std::vector<std::string> strings(std::initializer_list<fs::path> paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.string());
    return out;
}

}  // namespace

TEST(DuplicateFinder, ExactSetsHoldByteIdenticalFilesOnlyAndEnterTheNearPassOnce) {
    Library lib;
    const std::string body(3 * 1024 * 1024 + 5, 'x');  // several read pieces
    const auto c3 = lib.file("c.wav", body), c1 = lib.file("a.wav", body), c2 = lib.file("b.wav", body);
    std::string other = body;
    other.back() = 'y';  // same size, other bytes
    const auto sameSize = lib.file("d.wav", other);
    const auto e1 = lib.file("empty1.wav", ""), e2 = lib.file("empty2.wav", "");
    const auto missing = lib.folder / "missing.wav";

    int computeCalls = 0;
    std::vector<std::string> computedFor;
    const DuplicateFinder::VectorComputer computer = [&](const fs::path& path) -> std::optional<SoundVector> {
        ++computeCalls;
        computedFor.push_back(path.string());
        return std::nullopt;
    };
    const Report report = lib.find({c3, c1, sameSize, e1, c2, e2, missing, c1}, 0.985, &computer);
    ASSERT_EQ(report.sets.size(), 1u);
    EXPECT_EQ(report.sets[0], (DupSet{"exact", strings({c1, c2, c3}), std::nullopt}));
    EXPECT_EQ(report.filesScanned, 8);
    // Candidates: the exact set through a.wav, d.wav, both empty files and the missing one; the
    // other copies and the second mention of a.wav are neither looked up nor counted.
    EXPECT_EQ(report.unindexed, 5);
    EXPECT_EQ(computeCalls, 5);
    EXPECT_EQ(std::count(computedFor.begin(), computedFor.end(), c1.string()), 1);
    EXPECT_EQ(std::count(computedFor.begin(), computedFor.end(), c3.string()), 0);
}

TEST(DuplicateFinder, NearLinksChainWithinTheStrongestCategoryAndReportTheLowestLink) {
    Library lib;
    // b is 0.99149 alike to a; c is close to b but not to a.
    const double t2 = 1 / (0.99149 * 0.99149) - 1;
    const auto a = lib.sound("a.wav", {{"a", 1.0}});
    const auto b = lib.sound("b.wav", {{"a", 1.0}, {"b", t2}});
    const auto c = lib.sound("c.wav", {{"a", 1.0}, {"b", 4 * t2}});
    // x and y are alike but their strongest categories differ.
    const auto x = lib.sound("x.wav", {{"c", 1.0}, {"d", 0.81}});
    const auto y = lib.sound("y.wav", {{"d", 1.0}, {"c", 0.81}});
    const auto silent = lib.sound("silent.wav", {{"unknown", 1.0}});  // an empty vector
    ASSERT_GT(lib.similarity(x, y), 0.985);
    ASSERT_LT(lib.similarity(a, c), 0.985);
    ASSERT_GE(lib.similarity(b, c), 0.985);

    const Report report = lib.find({c, x, a, silent, y, b});
    ASSERT_EQ(report.sets.size(), 1u);
    EXPECT_EQ(report.sets[0], (DupSet{"near", strings({a, b, c}), 0.991}));
    EXPECT_EQ(report.unindexed, 0) << "an empty vector is neither a candidate nor unindexed";

    // A pair exactly at the floor is linked; its three-decimal similarity may sit below it.
    const double floor = lib.similarity(a, b);
    const Report atFloor = lib.find({a, b}, floor);
    ASSERT_EQ(atFloor.sets.size(), 1u);
    EXPECT_EQ(atFloor.sets[0].similarity, 0.991);
    EXPECT_TRUE(lib.find({a, b}, std::nextafter(floor, 2.0)).sets.empty());
}

TEST(DuplicateFinder, ExactCopyCanJoinANearSetAndNearSetsComeMostSimilarFirst) {
    Library lib;
    const auto p = lib.sound("p.wav", {{"c", 1.0}});
    const auto q = lib.sound("q.wav", {{"c", 1.0}, {"e", 0.02}});
    const auto original = lib.sound("m.wav", {{"b", 1.0}});
    const auto copy = lib.file("n-copy.wav", "sound m.wav");
    const auto reencode = lib.sound("k.wav", {{"b", 1.0}, {"e", 0.0004}});

    const Report report = lib.find({p, q, copy, original, reencode});
    ASSERT_EQ(report.sets.size(), 3u);
    EXPECT_EQ(report.sets[0], (DupSet{"exact", strings({original, copy}), std::nullopt}));
    // The exact set took part through m.wav, which is not the first path of its near set.
    EXPECT_EQ(report.sets[1], (DupSet{"near", strings({reencode, original}), 1.0}));
    EXPECT_EQ(report.sets[2], (DupSet{"near", strings({p, q}), 0.99}));
    EXPECT_EQ(report.unindexed, 0);
}

TEST(DuplicateFinder, ComputesMissingVectorsOnlyWhenAllowedAndUpToTheCap) {
    Library lib;
    std::vector<fs::path> files;
    for (int i = 0; i < 4; ++i) files.push_back(lib.file("s" + std::to_string(i) + ".wav", std::string(size_t(i + 1), 'x')));
    int calls = 0;
    const DuplicateFinder::VectorComputer computer = [&](const fs::path&) -> std::optional<SoundVector> {
        ++calls;
        return SoundVector{{0, 1.0}};
    };
    struct Case { const char* name; bool withComputer; bool computeMissing; int64_t cap; int calls; int64_t unindexed; size_t sets; };
    const Case cases[] = {
        {"cap below the count", true, true, 2, 2, 2, 1},
        {"cap 0", true, true, 0, 0, 4, 0},
        {"computing off", true, false, 500, 0, 4, 0},
        {"no classifier", false, true, 500, 0, 4, 0},
        {"room for all", true, true, 500, 4, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls = 0;
        const Report report = lib.find(files, 0.985, c.withComputer ? &computer : nullptr, c.cap, c.computeMissing);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(report.unindexed, c.unindexed);
        EXPECT_EQ(report.sets.size(), c.sets);
    }
}

TEST(DuplicateFinder, ExaminesAtMostFiveThousandFiles) {
    Library lib;
    std::vector<fs::path> files;
    for (int i = 0; i < 5001; ++i) files.push_back(lib.folder / ("absent" + std::to_string(i) + ".wav"));
    const Report report = lib.find(files);
    EXPECT_EQ(report.filesScanned, 5000);
    EXPECT_EQ(report.unindexed, 5000);
    EXPECT_TRUE(report.sets.empty());
}

TEST(DuplicateFinder, JsonWritesSimilarityOnlyForNearSetsAndNeedsEveryReportKey) {
    const Report report{{DupSet{"exact", {"/a", "/b"}, std::nullopt}, DupSet{"near", {"/c", "/d"}, 0.991}}, 12, 3};
    const nlohmann::json json = report;
    EXPECT_EQ(json.dump(),
              R"({"filesScanned":12,"sets":[{"files":["/a","/b"],"kind":"exact"},)"
              R"({"files":["/c","/d"],"kind":"near","similarity":0.991}],"unindexed":3})");
    EXPECT_EQ(json.get<Report>(), report);
    nlohmann::json partial = json;
    partial.erase("unindexed");
    EXPECT_THROW(partial.get<Report>(), nlohmann::json::exception);
}
