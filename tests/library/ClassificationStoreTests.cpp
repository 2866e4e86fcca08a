#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisDB.h"
#include "library/ClassificationStore.h"
#include "platform/Error.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::AnalysisDB;
using tl::ClassificationStore;
using tl::StoredClassification;

namespace {

StoredClassification kick() { return {"Drums: Kick", 0.9, std::nullopt, 0, std::nullopt}; }

// Waits until the store's and the database's queues have run what was handed to them.
void settle() {
    tl::Queue::named("classification-store").sync([] {});
    tl::Queue::named("analysis-db").sync([] {});
}

}  // namespace

TEST(StoredClassification, RowTextRoundTripsEveryCategoryText) {
    EXPECT_EQ(StoredClassification({"kick", 0.9, std::nullopt, 0, std::nullopt}).rowData(), "kick\t0.9\t\t0.0\t");
    EXPECT_EQ(StoredClassification({"Pad", 1, "Keys: Piano", 1e-05, 440}).rowData(), "Pad\t1.0\tKeys: Piano\t1e-05\t440.0");

    const StoredClassification cases[] = {
        {"Drums: Kick\tLayered", 0.5, "Bass\tSub", 0.25, 55.5},      // tabs inside both categories
        {"Vocals: Sprache äöü", 0.75, "打击乐", 0.125, std::nullopt},  // non-ASCII
        {"a\\tb\\", 0.5, "\\", 0, std::nullopt},                      // backslashes that look like escapes
        {"", 0, std::nullopt, 0, std::nullopt},                      // an item without category
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        auto back = StoredClassification::fromRowData(c.rowData());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c);
    }
}

TEST(StoredClassification, ReadsOnlyFiveFieldsWithFiniteProbabilities) {
    struct Case { const char* name; std::string text; bool readable; std::optional<double> frequency; };
    const Case cases[] = {
        {"four fields", "kick\t0.9\t\t0.0", false, {}},
        {"six fields", "kick\t0.9\t\t0.0\t\t", false, {}},
        {"infinite probability", "kick\tinf\t\t0.0\t", false, {}},
        {"not-a-number second probability", "kick\t0.9\t\tnan\t", false, {}},
        {"probability not a number", "kick\tabc\t\t0.0\t", false, {}},
        {"frequency not a number", "kick\t0.9\t\t0.0\tabc", true, {}},
        {"frequency", "kick\t0.9\t\t0.0\t261.5", true, 261.5},
        {"invalid UTF-8", "ki\xff" "ck\t0.9\t\t0.0\t", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = StoredClassification::fromRowData(c.text);
        ASSERT_EQ(read.has_value(), c.readable);
        if (read) EXPECT_EQ(read->primaryFrequency, c.frequency);
    }
    EXPECT_EQ(StoredClassification::fromRowData("ki\xff" "ck\t0.9\t\t0.0\t")->category, "ki\xEF\xBF\xBD" "ck");
}

TEST(StoredClassification, JsonLeavesOutAbsentKeysAndRequiresTheOthers) {
    nlohmann::json json = kick();
    EXPECT_EQ(json, nlohmann::json::parse(R"({"category":"Drums: Kick","probability":0.9,"secondaryProbability":0})"));
    EXPECT_EQ(json.get<StoredClassification>(), kick());
    EXPECT_THROW(nlohmann::json::parse(R"({"category":"x","probability":0.9})").get<StoredClassification>(), tl::Error);
}

TEST(ClassificationStore, AnswerIsValidWhileTheFileStampIsUnchanged) {
    tl::test::TempFolder folder;
    fs::path file = folder / "kick.wav";
    tl::test::writeText(file, "x");
    tl::test::setModificationTime(file, 1000);
    auto& store = ClassificationStore::shared();

    store.record(file.string(), kick());
    EXPECT_EQ(store.lookup(file.string()), kick());  // before the database has written it

    tl::test::setModificationTime(file, 2000);
    EXPECT_FALSE(store.lookup(file.string()));
    EXPECT_EQ(store.count(), 1);  // the stale row stays

    StoredClassification snare{"Drums: Snare", 0.8, "Drums: Kick", 0.1, 200};
    store.record(file.string(), snare);
    EXPECT_EQ(store.lookup(file.string()), snare);

    // A store with an empty memo reads the same answer from the database.
    ClassificationStore fresh(AnalysisDB::shared(), tl::Queue::named("fresh-store"));
    EXPECT_EQ(fresh.lookup(file.string()), snare);
    EXPECT_EQ(fresh.all(), (std::vector<std::pair<std::string, StoredClassification>>{{file.string(), snare}}));

    store.forget(file.string());
    EXPECT_FALSE(store.lookup(file.string()));
    EXPECT_EQ(store.count(), 0);

    // Recorded while the file cannot be read: stamped "0", and never current.
    fs::path missing = folder / "missing.wav";
    store.record(missing.string(), kick());
    EXPECT_FALSE(store.lookup(missing.string()));
}

TEST(ClassificationStore, MoveCarriesTheAnswerWithItsStamp) {
    tl::test::TempFolder folder;
    fs::path from = folder / "a.wav", to = folder / "b.wav";
    tl::test::writeText(from, "x");
    tl::test::setModificationTime(from, 1000);
    auto& store = ClassificationStore::shared();
    store.record(from.string(), kick());
    settle();

    store.move(from.string(), from.string());
    EXPECT_EQ(store.lookup(from.string()), kick());

    fs::rename(from, to);  // rename keeps the modification date
    store.move(from.string(), to.string());
    EXPECT_EQ(store.lookup(to.string()), kick());
    EXPECT_FALSE(store.lookup(from.string()));
    EXPECT_EQ(store.classifiedPaths(), std::unordered_set<std::string>{to.string()});

    // Moving a path without a row clears a memo entry at the target.
    store.move((folder / "none.wav").string(), to.string());
    ClassificationStore fresh(AnalysisDB::shared(), tl::Queue::named("fresh-store"));
    EXPECT_EQ(fresh.lookup(to.string()), kick());  // the row itself was not touched
    EXPECT_EQ(store.memoCountForTesting(), 0u);
}

TEST(ClassificationStore, ImportsTheOlderJsonStoreKeepingTheNewestStamp) {
    fs::path legacy = AnalysisDB::defaultURL().parent_path() / "Classifications.json";
    tl::test::writeText(legacy, R"({
        "/s/kick.wav|100.0": {"category": "Drums: Kick", "probability": 0.5, "secondaryProbability": 0},
        "/s/kick.wav|200.5": {"category": "Drums: Snare", "probability": 0.7, "secondaryCategory": "Drums: Kick",
                              "secondaryProbability": 0.2, "primaryFrequency": 180},
        "/s/kick.wav|150": {"category": "Bass", "probability": 0.9, "secondaryProbability": 0},
        "no-bar": {"category": "Pad", "probability": 0.9, "secondaryProbability": 0}
    })");
    auto all = ClassificationStore::shared().all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "/s/kick.wav");
    EXPECT_EQ(all[0].second, (StoredClassification{"Drums: Snare", 0.7, "Drums: Kick", 0.2, 180}));
    EXPECT_EQ(AnalysisDB::shared().row("classifications", "/s/kick.wav")->mtime, "200.5");
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_TRUE(fs::exists(legacy.string() + ".migrated"));
}

TEST(ClassificationStore, OlderStoreWithOneMalformedValueImportsNothing) {
    fs::path legacy = AnalysisDB::defaultURL().parent_path() / "Classifications.json";
    tl::test::writeText(legacy, R"({"/s/a.wav|1.0": {"category": "Pad", "probability": 0.9, "secondaryProbability": 0},
                                    "/s/b.wav|1.0": {"category": "Pad"}})");
    EXPECT_EQ(ClassificationStore::shared().count(), 0);
    EXPECT_FALSE(fs::exists(legacy));  // set aside as unreadable, never imported
    EXPECT_FALSE(fs::exists(legacy.string() + ".migrated"));
}

TEST(ClassificationStore, MemoIsEmptiedWholeAtItsLimit) {
    auto& store = ClassificationStore::shared();
    for (size_t i = 0; i < ClassificationStore::kMemoLimit; ++i) store.record("/none/" + std::to_string(i), kick());
    EXPECT_EQ(store.memoCountForTesting(), ClassificationStore::kMemoLimit);
    tl::test::TempFolder folder;
    fs::path file = folder / "elsewhere.wav";
    tl::test::writeText(file, "x");
    AnalysisDB::shared().put("classifications", {file.string(), tl::analysisMtime(file), kick().rowData()});
    EXPECT_EQ(store.lookup(file.string()), kick());
    EXPECT_EQ(store.memoCountForTesting(), 1u);
}

TEST(ClassificationStore, PruneDropsDeletedFilesAndFollowsRenames) {
    tl::test::TempFolder folder;
    fs::path deleted = folder / "deleted.wav", renamed = folder / "old name.wav", kept = folder / "gone" / "x.wav";
    for (auto& path : {deleted, renamed}) {
        tl::test::writeText(path, "x");
        tl::test::setModificationTime(path, 1000 + (path == renamed));
    }
    auto& store = ClassificationStore::shared();
    store.record(deleted.string(), kick());
    store.record(renamed.string(), StoredClassification{"Pad", 0.6, std::nullopt, 0, std::nullopt});
    settle();
    auto& db = AnalysisDB::shared();
    db.put("classifications", {kept.string(), "5.0", kick().rowData()});

    fs::remove(deleted);
    fs::rename(renamed, folder / "new name.wav");
    store.pruneMissingFiles();
    settle();
    // Lookups of the new name come from the database: the memo was not touched by the prune.
    ClassificationStore fresh(db, tl::Queue::named("fresh-store"));
    EXPECT_EQ(fresh.lookup((folder / "new name.wav").string())->category, "Pad");
    EXPECT_EQ(fresh.classifiedPaths(), (std::unordered_set<std::string>{(folder / "new name.wav").string(), kept.string()}));
}
