#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

#include "analysis/AnalysisDB.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::AnalysisDB;

namespace {

void setModificationTime(const fs::path& path, time_t seconds) {
    struct utimbuf times {seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

}  // namespace

TEST(AnalysisNumberText, WritesTheShortestTextThatReadsBack) {
    struct Case { double value; const char* text; };
    const Case cases[] = {{0.9, "0.9"},       {0, "0.0"},         {100, "100.0"},
                          {200.5, "200.5"},   {1e-05, "1e-05"},   {0.0001, "0.0001"},
                          {1e16, "1e+16"},    {-3.25, "-3.25"},   {1734460945.123456, "1734460945.123456"}};
    for (const auto& c : cases) EXPECT_EQ(tl::analysisNumberText(c.value), c.text) << c.value;
}

TEST(AnalysisMtime, IsTheFileDateInSecondsOrZero) {
    tl::test::TempFolder folder;
    tl::test::writeText(folder / "a.wav", "x");
    setModificationTime(folder / "a.wav", 1700000000);
    EXPECT_EQ(tl::analysisMtime(folder / "a.wav"), "1700000000.0");
    EXPECT_EQ(tl::analysisMtime(folder / "missing.wav"), "0");
}

TEST(AnalysisDB, PendingChangesAreSeenAndWrittenToTheFile) {
    auto& db = AnalysisDB::shared();
    db.queue().sync([&] { db.put("things", "/a", "1.0", std::string("x\0y", 3)); });
    // Seen before the batch is written.
    EXPECT_EQ(db.row("things", "/a"), (AnalysisDB::Row{"/a", "1.0", std::string("x\0y", 3)}));
    db.queue().sync([&] { db.put("things", "/b", "2.0", "b"); });
    db.remove("things", "/b");
    EXPECT_FALSE(db.row("things", "/b"));
    EXPECT_EQ(db.queue().syncResult([&] { return db.count("things"); }), 1);

    // Another connection on the same file reads what was written.
    AnalysisDB other(db.file(), tl::Queue::named("analysis-db-reader"));
    auto rows = other.rows("things");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (AnalysisDB::Row{"/a", "1.0", std::string("x\0y", 3)}));
}

TEST(AnalysisDB, WritesABatchOnItsOwnAfterASecond) {
    auto& db = AnalysisDB::shared();
    db.queue().sync([&] { db.put("things", "/a", "1.0", "a"); });
    AnalysisDB other(db.file(), tl::Queue::named("analysis-db-reader"));
    EXPECT_TRUE(other.rows("things").empty());
    // Due after a second; a loaded machine may take longer to get there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (other.rows("things").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(other.rows("things").size(), 1u);
}

TEST(AnalysisDB, ImportsAnOldStoreOnceAndRenamesIt) {
    tl::test::TempFolder folder;
    auto& db = AnalysisDB::shared();
    auto transform = [](const std::string& bytes) -> std::optional<std::vector<AnalysisDB::Row>> {
        if (bytes == "bad") return std::nullopt;
        return std::vector<AnalysisDB::Row>{{"/old", "5.0", bytes}, {"/kept", "6.0", "from old"}};
    };
    db.queue().sync([&] { db.put("things", "/kept", "7.0", "newer"); });
    tl::test::writeText(folder / "Old.json", "payload");
    db.importLegacy("things", folder / "Old.json", transform);
    EXPECT_FALSE(fs::exists(folder / "Old.json"));
    EXPECT_TRUE(fs::exists(folder / "Old.json.migrated"));
    EXPECT_EQ(db.row("things", "/old")->data, "payload");
    EXPECT_EQ(db.row("things", "/kept")->data, "newer");

    // A second old file for the same table is only renamed, beside the first one.
    tl::test::writeText(folder / "Old.json", "second");
    db.importLegacy("things", folder / "Old.json", transform);
    EXPECT_EQ(db.row("things", "/old")->data, "payload");
    EXPECT_FALSE(fs::exists(folder / "Old.json"));
    int migrated = 0;
    for (auto& entry : fs::directory_iterator(folder.path()))
        migrated += entry.path().filename().string().rfind("Old.json.migrated", 0) == 0;
    EXPECT_EQ(migrated, 2);

    // An undecodable file for another table is set aside and nothing is imported.
    tl::test::writeText(folder / "Bad.json", "bad");
    db.importLegacy("others", folder / "Bad.json", transform);
    EXPECT_FALSE(fs::exists(folder / "Bad.json"));
    EXPECT_EQ(db.rows("others").size(), 0u);
}

TEST(AnalysisDB, FindsAFileRenamedInItsFolderByItsStamp) {
    tl::test::TempFolder folder;
    auto& db = AnalysisDB::shared();
    for (auto name : {"renamed.wav", "twin1.wav", "twin2.wav", "known.wav"}) tl::test::writeText(folder / name, "x");
    setModificationTime(folder / "renamed.wav", 1000);
    setModificationTime(folder / "twin1.wav", 2000);
    setModificationTime(folder / "twin2.wav", 2000);
    setModificationTime(folder / "known.wav", 3000);
    std::string gone = (folder / "gone.wav").string(), ambiguous = (folder / "ambiguous.wav").string(),
                stolen = (folder / "stolen.wav").string();
    db.queue().sync([&] {
        db.put("things", gone, "1000.0", "g");
        db.put("things", ambiguous, "2000.0", "a");
        db.put("things", stolen, "3000.0", "s");
        db.put("things", (folder / "known.wav").string(), "3000.0", "k");
    });
    std::vector<std::string> missing{gone, ambiguous, stolen};
    auto moves = db.findMovedFiles("things", missing, {gone, ambiguous, stolen, (folder / "known.wav").string()});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves.at(gone), (AnalysisDB::Row{(folder / "renamed.wav").string(), "1000.0", "g"}));

    db.queue().sync([&] { db.applyMoves(missing, moves, "things"); });
    EXPECT_EQ(db.row("things", (folder / "renamed.wav").string())->data, "g");
    for (auto& path : missing) EXPECT_FALSE(db.row("things", path)) << path;
}
