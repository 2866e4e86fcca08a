#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisDB.h"
#include "metadata/EmbeddingStore.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace tl;

namespace {

AnalysisDB::Timing manualTiming() { return {std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1)}; }

// A database and a store of their own over a temporary folder, with the labels "a".."e" handed
// in out of order (the store sorts them: a=0, b=1, c=2, d=3, e=4).
struct Fixture {
    test::TempFolder folder;
    Queue dbQueue{"test-analysis-db"};
    Queue storeQueue{"test-embedding-store"};
    std::unique_ptr<AnalysisDB> db;
    std::unique_ptr<EmbeddingStore> store;

    explicit Fixture(std::vector<std::string> labels = {"c", "a", "e", "b", "d"}) {
        db = std::make_unique<AnalysisDB>(folder / "Analysis.sqlite", dbQueue, manualTiming());
        store = std::make_unique<EmbeddingStore>(*db, storeQueue, [labels] { return labels; });
    }
    ~Fixture() {
        store.reset();
        db.reset();
    }
    std::string sound(const std::string& name, long seconds = 1700000000) {
        const fs::path path = folder / name;
        test::writeText(path, "RIFF " + name);
        test::setModificationTime(path, seconds);
        return path.string();
    }
    std::optional<EmbeddingEntry> rowEntry(const std::string& path) {
        auto row = db->row(EmbeddingStore::kTable, path);
        if (!row) return std::nullopt;
        return decodeEmbeddingRow(row->data);
    }
};

}  // namespace

TEST(EmbeddingStore, VectorKeepsTheFortyMostProbableKnownLabels) {
    std::vector<std::string> labels;
    CategoryScores scores;
    for (int i = 0; i < 100; ++i) {
        labels.push_back("label" + std::to_string(100 + i));  // sorts in creation order
        scores[labels.back()] = (i + 1) / 5050.0;
    }
    const SoundVector vector = soundVectorFromScores(scores, labels);
    ASSERT_EQ(vector.size(), 40u);
    EXPECT_EQ(vector.begin()->first, 60);
    EXPECT_DOUBLE_EQ(vector.at(99), std::sqrt(100 / 5050.0));
    EXPECT_DOUBLE_EQ(vector.at(60), std::sqrt(61 / 5050.0));

    // A label the model does not know takes its place among the 40 but adds no entry.
    scores["unknown"] = 0.9;
    EXPECT_EQ(soundVectorFromScores(scores, labels).size(), 39u);
    EXPECT_TRUE(soundVectorFromScores(scores, {}).empty());
}

TEST(EmbeddingStore, CosineSimilarityCases) {
    const SoundVector a{{1, 0.6}, {2, 0.8}}, b{{3, 1.0}}, half{{1, 0.3}, {2, 0.4}}, empty;
    struct Case { const char* name; SoundVector x, y; double expected; };
    const Case cases[] = {
        {"with itself", a, a, 1.0},      {"scaled copy", a, half, 1.0}, {"no common index", a, b, 0.0},
        {"with an empty vector", a, empty, 0.0}, {"two empty vectors", empty, empty, 0.0},
        {"partial overlap", a, SoundVector{{2, 1.0}}, 0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(sparseCosineSimilarity(c.x, c.y), c.expected, 1e-12);
        EXPECT_NEAR(sparseCosineSimilarity(c.y, c.x), c.expected, 1e-12);
    }
}

TEST(EmbeddingStore, RowDataRoundsWeightsAndReadsLeniently) {
    const auto row = nlohmann::json::parse(encodeEmbeddingRow("clap@2", {{3, 0.123456}, {-1, 0.00005}}));
    EXPECT_EQ(row["e"], "clap@2");
    EXPECT_EQ(row["v"]["3"].get<double>(), 0.1235);
    EXPECT_EQ(row["v"]["-1"].get<double>(), 0.0001);  // half away from zero

    struct Case { const char* name; std::string data; std::optional<EmbeddingEntry> expected; };
    const Case cases[] = {
        {"no engine reads as classic", R"({"v":{"2":0.5}})", EmbeddingEntry{"classic", {{2, 0.5}}}},
        {"engine that is not text", R"({"e":7,"v":{"2":0.5}})", EmbeddingEntry{"classic", {{2, 0.5}}}},
        {"names that are not integers skipped", R"({"e":"clap@1","v":{"x":1,"+4":0.25,"2.5":1,"99999999999999999999":1}})",
         EmbeddingEntry{"clap@1", {{4, 0.25}}}},
        {"not JSON", "garbage", std::nullopt},
        {"weights that are not numbers", R"({"v":{"2":"0.5"}})", std::nullopt},
        {"no weights", R"({"e":"classic"})", std::nullopt},
        {"not an object", "[1,2]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeEmbeddingRow(c.data), c.expected);
    }
}

TEST(EmbeddingStore, StoredVectorCountsOnlyWhileTheFileIsUnchangedAndForItsEngine) {
    Fixture f;
    const std::string path = f.sound("kick.wav");
    f.store->put(path, "classic", {{"b", 0.25}, {"zz", 0.5}, {"d", 0.123456}});
    const SoundVector expected{{1, 0.5}, {3, std::sqrt(0.123456)}};
    EXPECT_EQ(f.store->vector(path, "classic"), expected);  // the memo keeps unrounded weights
    EXPECT_FALSE(f.store->vector(path, "clap@1"));
    EXPECT_EQ(f.store->freshEntry(path), (EmbeddingEntry{"classic", expected}));
    // The row holds the rounded weights under the file's time.
    const auto row = f.db->row(EmbeddingStore::kTable, path);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->mtime, analysisMtime(path));
    EXPECT_EQ(f.rowEntry(path), (EmbeddingEntry{"classic", {{1, 0.5}, {3, 0.3514}}}));

    // Read in one batch, from a new store whose memo is empty, the rows give the rounded weights.
    const std::string other = f.sound("snare.wav");
    f.store->put(other, "clap@1", {{"a", 1.0}});
    f.storeQueue.sync([] {});
    Queue secondQueue{"test-embedding-store-2"};
    EmbeddingStore second(*f.db, secondQueue, [] { return std::vector<std::string>{}; });
    const std::vector<std::optional<SoundVector>> batch{SoundVector{{1, 0.5}, {3, 0.3514}}, std::nullopt, std::nullopt};
    EXPECT_EQ(second.vectors({path, other, f.sound("none.wav")}, "classic"), batch);
    EXPECT_EQ(second.memoCountForTesting(), 2u);

    test::setModificationTime(path, 1700000100);
    EXPECT_FALSE(second.vectors({path}, "classic")[0]);
    EXPECT_FALSE(f.store->vector(path, "classic"));
    EXPECT_FALSE(f.store->freshEntry(path));
    EXPECT_TRUE(f.rowEntry(path)) << "a stale row stays until the next put";
    EXPECT_FALSE(f.store->vector(f.sound("never.wav"), "classic"));
}

TEST(EmbeddingStore, FreshClapVectorIsNotReplacedByAClassicOne) {
    Fixture f;
    const std::string path = f.sound("pad.wav");
    f.store->put(path, "clap@7", {{"a", 1.0}});
    f.store->put(path, "classic", {{"b", 1.0}});
    EXPECT_EQ(f.store->vector(path, "clap@7"), (SoundVector{{0, 1.0}}));
    EXPECT_FALSE(f.store->vector(path, "classic"));
    // Once the file has changed the classic vector takes its place.
    test::setModificationTime(path, 1700000200);
    f.store->put(path, "classic", {{"b", 1.0}});
    EXPECT_EQ(f.store->vector(path, "classic"), (SoundVector{{1, 1.0}}));
    EXPECT_EQ(f.rowEntry(path)->engine, "classic");
}

TEST(EmbeddingStore, RenameCarriesTheRowAndTheMemo) {
    Fixture f;
    const std::string from = f.sound("old.wav");
    f.store->put(from, "classic", {{"c", 0.64}});
    f.store->rename(from, from);
    EXPECT_TRUE(f.store->vector(from, "classic"));

    fs::rename(from, f.folder / "new.wav");  // a rename keeps the file's time
    const std::string to = (f.folder / "new.wav").string();
    f.store->rename(from, to);
    EXPECT_EQ(f.store->vector(to, "classic"), (SoundVector{{2, 0.8}}));
    EXPECT_FALSE(f.db->row(EmbeddingStore::kTable, from));
    EXPECT_EQ(f.store->allPaths(), std::vector<std::string>{to});

    // A path without a row still clears the memo entry of the target.
    const std::string other = f.sound("other.wav");
    f.store->put(other, "classic", {{"a", 1.0}});
    f.store->rename(f.folder / "nothing.wav", other);
    EXPECT_EQ(f.store->memoCountForTesting(), 1u);
    EXPECT_TRUE(f.store->vector(other, "classic")) << "read again from its row";
}

TEST(EmbeddingStore, ImportsTheLegacyFileOnceOnFirstUse) {
    test::TempFolder folder;
    test::writeText(folder / "a.wav", "a");
    test::setModificationTime(folder / "a.wav", 1700000000);
    const std::string a = (folder / "a.wav").string();
    nlohmann::json legacy = {
        {a, {{"m", analysisMtime(a)}, {"v", {{"4", 0.5}}}}},
        {"/elsewhere/b.wav", {{"m", "1.0"}, {"v", {{"1", 1}}}, {"e", "clap@3"}}},
        {"/elsewhere/no-time.wav", {{"v", {{"1", 1}}}}},
    };
    test::writeText(folder / "Embeddings.json", legacy.dump());
    Queue dbQueue{"legacy-db"}, storeQueue{"legacy-store"};
    {
        AnalysisDB db(folder / "Analysis.sqlite", dbQueue, manualTiming());
        EmbeddingStore store(db, storeQueue, [] { return std::vector<std::string>{"a"}; });
        EXPECT_EQ(store.vector(a, "classic"), (SoundVector{{4, 0.5}}));
        const auto all = store.allEntries();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all.at("/elsewhere/b.wav"), (EmbeddingEntry{"clap@3", {{1, 1.0}}}));
    }
    EXPECT_FALSE(fs::exists(folder / "Embeddings.json"));
    EXPECT_TRUE(fs::exists(folder / "Embeddings.json.migrated"));

    EXPECT_FALSE(decodeLegacyEmbeddings("[]"));
    EXPECT_FALSE(decodeLegacyEmbeddings(R"({"/a.wav":3})"));
}

TEST(EmbeddingStore, PruneDropsVanishedFilesAndFollowsRenamesInPlace) {
    Fixture f;
    fs::create_directories(f.folder / "gone");
    const std::string renamed = f.sound("take.wav", 1700000001);
    const std::string deleted = f.sound("deleted.wav", 1700000002);
    const std::string inGoneFolder = f.sound("gone/lost.wav", 1700000003);
    for (const auto& path : {renamed, deleted, inGoneFolder}) f.store->put(path, "classic", {{"a", 1.0}});
    f.storeQueue.sync([] {});
    ASSERT_EQ(f.store->allPaths().size(), 3u);

    fs::rename(renamed, f.folder / "take renamed.wav");
    fs::remove(deleted);
    fs::remove_all(f.folder / "gone");
    // What the store's timer runs 90 s after its first use.
    f.db->relinkMovedFiles(EmbeddingStore::kTable);
    f.dbQueue.sync([] {});

    const std::string moved = (f.folder / "take renamed.wav").string();
    auto paths = f.store->allPaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{inGoneFolder, moved}));
    EXPECT_EQ(f.store->vector(moved, "classic"), (SoundVector{{0, 1.0}}));
}
