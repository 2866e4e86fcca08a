#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "analysis/AnalysisDB.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::AnalysisDB;
using namespace std::chrono_literals;

namespace {

// A batch that is only written when a test asks for it.
AnalysisDB::Timing manualTiming() { return {std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1)}; }

// What another connection on the same file sees, outside the instance's own batch.
size_t rowsOnDisk(const fs::path& file, const std::string& table) {
    AnalysisDB reader(file, tl::Queue::named("analysis-db-reader"), manualTiming());
    return reader.allRows(table).size();
}

std::vector<std::string> namesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (auto& name : tl::test::namesIn(folder))
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    return names;
}

template <class Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

TEST(AnalysisNumberText, WritesTheShortestTextThatReadsBack) {
    struct Case { double value; const char* text; };
    const Case cases[] = {{0.9, "0.9"},       {0, "0.0"},         {100, "100.0"},       {200.5, "200.5"},
                          {1e-05, "1e-05"},   {0.0001, "0.0001"}, {1e16, "1e+16"},      {-3.25, "-3.25"},
                          {INFINITY, "inf"},  {-INFINITY, "-inf"}, {NAN, "nan"},
                          {1734460945.123456, "1734460945.123456"}};
    for (const auto& c : cases) EXPECT_EQ(tl::analysisNumberText(c.value), c.text) << c.value;
}

TEST(AnalysisMtime, IsTheFileDateInSecondsOrZeroAndZeroIsNeverCurrent) {
    tl::test::TempFolder folder;
    tl::test::writeText(folder / "a.wav", "x");
    tl::test::setModificationTime(folder / "a.wav", 1700000000);
    EXPECT_EQ(tl::analysisMtime(folder / "a.wav"), "1700000000.0");
    tl::test::setModificationTime(folder / "a.wav", 1700000000, 250000000);
    EXPECT_EQ(tl::analysisMtime(folder / "a.wav"), "1700000000.25");
    EXPECT_EQ(tl::analysisMtime(folder / "missing.wav"), "0");

    EXPECT_TRUE(tl::analysisIsCurrent("1700000000.25", "1700000000.25"));
    EXPECT_FALSE(tl::analysisIsCurrent("1700000000.25", "1700000000.250"));  // texts, not numbers
    EXPECT_FALSE(tl::analysisIsCurrent("0", "0"));  // an unreadable time never vouches for a row
}

TEST(AnalysisDB, ReadsSeePendingChangesAndTheLastChangeWins) {
    tl::test::TempFolder folder;
    AnalysisDB db(folder / "Analysis.sqlite", tl::Queue::named("analysis-db-test"), manualTiming());
    db.put("things", {"/a", "1.0", std::string("x\0y", 3)});
    EXPECT_EQ(db.row("things", "/a"), (AnalysisDB::Row{"/a", "1.0", std::string("x\0y", 3)}));
    EXPECT_EQ(rowsOnDisk(db.file(), "things"), 0u);  // nothing written yet

    db.put("things", {"/b", "2.0", "first"});
    db.put("things", {"/b", "2.0", "second"});
    db.put("things", {"/c", "3.0", ""});  // empty data is a zero-length blob, never NULL
    db.put("things", {"/gone", "4.0", "g"});
    db.drop("things", "/gone");
    EXPECT_FALSE(db.row("things", "/gone"));
    EXPECT_EQ(db.count("things"), 3);

    AnalysisDB reader(db.file(), tl::Queue::named("analysis-db-reader"), manualTiming());
    EXPECT_EQ(reader.row("things", "/b")->data, "second");
    EXPECT_EQ(reader.row("things", "/c"), (AnalysisDB::Row{"/c", "3.0", ""}));

    // A drop hides the row at once although the disk still holds it.
    db.drop("things", "/b");
    EXPECT_FALSE(db.row("things", "/b"));
    EXPECT_TRUE(reader.row("things", "/b"));
    // Table names are pasted into SQL, so anything but a plain word is refused.
    db.put("things; DROP TABLE things", {"/x", "1.0", "x"});
    EXPECT_TRUE(db.commit());
    EXPECT_EQ(db.paths("things").size(), 2u);
}

TEST(AnalysisDB, WritesABatchAtFiveHundredChangesOrAfterItsDelay) {
    tl::test::TempFolder folder;
    {
        AnalysisDB db(folder / "Analysis.sqlite", tl::Queue::named("analysis-db-test"), manualTiming());
        for (int i = 0; i < 499; ++i) db.put("things", {"/" + std::to_string(i), "1.0", "d"});
        db.queue().sync([] {});
        EXPECT_EQ(rowsOnDisk(db.file(), "things"), 0u);
        db.put("things", {"/499", "1.0", "d"});
        db.queue().sync([] {});
        EXPECT_EQ(rowsOnDisk(db.file(), "things"), 500u);  // written within the 500th call
    }
    AnalysisDB timed(folder / "Timed.sqlite", tl::Queue::named("analysis-db-test"),
                     {std::chrono::milliseconds(50), std::chrono::hours(1), std::chrono::hours(1)});
    timed.put("things", {"/a", "1.0", "a"});
    EXPECT_TRUE(waitFor([&] { return rowsOnDisk(timed.file(), "things") == 1; }));
}

TEST(AnalysisDB, SetsADamagedFileAsideWithItsCompanionsAndStartsAnew) {
    tl::test::TempFolder folder;
    const fs::path file = folder / "Analysis.sqlite";
    const std::string garbage = "this is not a database, just bytes that must not be lost";
    tl::test::writeText(file, garbage + std::string(4096, '\x5a'));
    tl::test::writeText(fs::path(file.string() + "-wal"), "old wal");
    tl::test::writeText(fs::path(file.string() + "-shm"), "old shm");

    AnalysisDB db(file, tl::Queue::named("analysis-db-test"), manualTiming());
    db.put("things", {"/a", "1.0", "a"});
    EXPECT_TRUE(db.commit());
    EXPECT_EQ(db.row("things", "/a")->data, "a");

    // SQLite itself removes companions that belong to no database when it closes the damaged
    // file; whatever of them is left moves along with it, and none stays to spoil the new file.
    auto setAside = namesStartingWith(folder.path(), "Analysis.unreadable-");
    ASSERT_GE(setAside.size(), 1u);
    fs::path moved = folder / setAside.front();
    EXPECT_EQ(moved.extension(), ".sqlite");
    EXPECT_EQ(tl::test::readText(moved).substr(0, garbage.size()), garbage);
    EXPECT_EQ(rowsOnDisk(file, "things"), 1u);
}

TEST(AnalysisDB, DamageFoundAfterOpeningIsSetAsideToo) {
    tl::test::TempFolder folder;
    const fs::path file = folder / "Analysis.sqlite";
    {
        AnalysisDB db(file, tl::Queue::named("analysis-db-test"), manualTiming());
        for (int i = 0; i < 2000; ++i) db.put("things", {"/" + std::to_string(i), "1.0", std::string(200, 'd')});
        ASSERT_TRUE(db.commit());
        sqlite3* raw = nullptr;  // fold the WAL into the file so the damage below lands in the table
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    // Overwrite the middle of the table's pages; the header and the schema page stay sound.
    {
        FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_TRUE(f);
        std::fseek(f, 8 * 4096, SEEK_SET);
        std::string junk(40 * 4096, '\xff');
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    AnalysisDB db(file, tl::Queue::named("analysis-db-test"), manualTiming());
    db.count("things");  // meets the damage
    db.put("things", {"/new", "1.0", "n"});
    EXPECT_TRUE(db.commit());
    EXPECT_EQ(db.paths("things"), std::vector<std::string>{"/new"});
    EXPECT_EQ(namesStartingWith(folder.path(), "Analysis.unreadable-").size(), 1u);
}

TEST(AnalysisDB, AFileThatCannotBeOpenedIsRetriedLaterAndItsRowsLetGoAfterSixtyOneTries) {
    tl::test::TempFolder folder;
    const fs::path file = folder / "not yet" / "Analysis.sqlite";
    {
        AnalysisDB db(file, tl::Queue::named("analysis-db-test"), {1h, 1h, 10s});
        EXPECT_TRUE(db.commit());  // nothing to write: no attempt to open at all
        db.put("things", {"/a", "1.0", "a"});
        EXPECT_FALSE(db.commit());
        fs::create_directories(file.parent_path());
        EXPECT_FALSE(db.commit());  // no new attempt within 10 s
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(db.row("things", "/a")->data, "a");  // still pending
    }
    fs::remove_all(file.parent_path());
    AnalysisDB db(file, tl::Queue::named("analysis-db-test"), {1h, 1h, 20ms});
    db.put("things", {"/a", "1.0", "old"});
    EXPECT_FALSE(db.commit());
    db.put("things", {"/a", "1.0", "newer"});  // filed while the older change waits for a retry
    fs::create_directories(file.parent_path());
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(db.commit());
    EXPECT_EQ(rowsOnDisk(file, "things"), 1u);
    EXPECT_EQ(db.row("things", "/a")->data, "newer");

    fs::remove_all(file.parent_path());
    AnalysisDB failing(file, tl::Queue::named("analysis-db-test2"), {1h, 1ms, 0ms});
    failing.put("things", {"/b", "1.0", "b"});
    failing.flush();
    // Retried every few milliseconds; after the 61st failure the batch is let go.
    EXPECT_TRUE(waitFor([&] { return !failing.row("things", "/b"); }));
}

TEST(AnalysisDB, ImportsALegacyFileOnceAndRenamesIt) {
    tl::test::TempFolder folder;
    AnalysisDB db(folder / "Analysis.sqlite", tl::Queue::named("analysis-db-test"), manualTiming());
    auto decode = [](const std::string& bytes) -> std::optional<std::vector<AnalysisDB::Row>> {
        if (bytes == "bad") return std::nullopt;
        return std::vector<AnalysisDB::Row>{{"/old", "5.0", bytes}, {"/kept", "6.0", "from old"}};
    };
    db.put("things", {"/kept", "7.0", "newer"});
    EXPECT_TRUE(db.commit());
    tl::test::writeText(folder / "Old.json", "payload");
    db.migrate("things", folder / "Old.json", decode);
    EXPECT_FALSE(fs::exists(folder / "Old.json"));
    EXPECT_TRUE(fs::exists(folder / "Old.json.migrated"));
    EXPECT_EQ(db.row("things", "/old")->data, "payload");
    EXPECT_EQ(db.row("things", "/kept")->data, "newer");  // the table's row stays
    EXPECT_EQ(rowsOnDisk(db.file(), "things"), 2u);

    // A leftover for an imported table is only renamed, to a dated name without ":".
    tl::test::writeText(folder / "Old.json", "second");
    db.migrate("things", folder / "Old.json", decode);
    EXPECT_EQ(db.row("things", "/old")->data, "payload");
    auto dated = namesStartingWith(folder.path(), "Old.json.migrated-");
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_EQ(dated[0].find(':'), std::string::npos);
    EXPECT_EQ(dated[0].back(), 'Z');

    // An undecodable file is set aside, nothing is imported, and no key is written.
    tl::test::writeText(folder / "Bad.json", "bad");
    db.migrate("others", folder / "Bad.json", decode);
    EXPECT_FALSE(fs::exists(folder / "Bad.json"));
    EXPECT_EQ(namesStartingWith(folder.path(), "Bad.unreadable-").size(), 1u);
    EXPECT_EQ(db.count("others"), 0);
    tl::test::writeText(folder / "Bad.json", "payload");
    db.migrate("others", folder / "Bad.json", decode);
    EXPECT_EQ(db.count("others"), 2);
}

TEST(AnalysisDB, RelinkFollowsRenamesAndDropsDeletedFiles) {
    tl::test::TempFolder folder;
    AnalysisDB db(folder / "Analysis.sqlite", tl::Queue::named("analysis-db-test"), manualTiming());
    const fs::path sounds = folder / "sounds";
    fs::create_directories(sounds / "subfolder");
    struct File { const char* name; time_t mtime; };
    const File files[] = {{"renamed.wav", 1000}, {"twin1.wav", 2000}, {"twin2.wav", 2000}, {"known.wav", 3000},
                          {"shared.wav", 4000},  {".hidden.wav", 5000}};
    for (auto& f : files) {
        tl::test::writeText(sounds / f.name, "x");
        tl::test::setModificationTime(sounds / f.name, f.mtime);
    }
    tl::test::setModificationTime(sounds / "subfolder", 1000);  // a folder is never the renamed sound
    auto path = [&](const char* name) { return (sounds / name).string(); };
    struct Stored { const char* name; const char* mtime; };
    const Stored rows[] = {
        {"old name.wav", "1000.0"},   // renamed to renamed.wav: follows it
        {"ambiguous.wav", "2000.0"},  // two unknown files share its time: dropped
        {"stolen.wav", "3000.0"},     // only a known file has its time: dropped
        {"first.wav", "4000.0"},      // first of two vanished rows with one candidate: follows it
        {"second.wav", "4000.0"},     // the candidate is taken: dropped
        {"hidden.wav", "5000.0"},     // hidden entries are never candidates: dropped
        {"known.wav", "3000.0"},      // still there: stays
    };
    for (auto& r : rows) db.put("things", {path(r.name), r.mtime, r.name});
    db.put("things", {(folder / "gone folder" / "x.wav").string(), "1.0", "kept"});

    db.relinkMovedFiles("things");
    db.queue().sync([] {});
    auto all = db.allRows("things");
    std::map<std::string, std::string> byPath;
    for (auto& row : all) byPath[row.path] = row.data;
    EXPECT_EQ(byPath, (std::map<std::string, std::string>{
                          {path("renamed.wav"), "old name.wav"},
                          {path("shared.wav"), "first.wav"},
                          {path("known.wav"), "known.wav"},
                          {(folder / "gone folder" / "x.wav").string(), "kept"},
                      }));
    EXPECT_EQ(db.row("things", path("renamed.wav"))->mtime, "1000.0");
}
