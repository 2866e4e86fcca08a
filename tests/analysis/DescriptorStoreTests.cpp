#include <gtest/gtest.h>


#include <filesystem>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisDB.h"
#include "analysis/DescriptorStore.h"
#include "platform/Error.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::AnalysisDB;
using tl::AudioDescriptors;
using tl::DescriptorStore;

namespace {

AudioDescriptors sine() { return {2.5, -3.0, -6.0, 3.0, 50.0, 0.1, 99.9, std::nullopt, std::nullopt, std::nullopt}; }

AudioDescriptors withTempoAndKey() {
    AudioDescriptors d = sine();
    d.durationSeconds = 120;
    d.bpm = 128;
    d.key = "F# minor";
    d.keyConfidence = 0.75;
    return d;
}

void settle() {
    tl::Queue::named("descriptor-store").sync([] {});
    tl::Queue::named("analysis-db").sync([] {});
}

}  // namespace

TEST(AudioDescriptors, RowTextHasTenTabSeparatedFieldsAndReadsBack) {
    EXPECT_EQ(sine().rowText(), "2.5\t-3.0\t-6.0\t3.0\t50.0\t0.1\t99.9\t\t\t");
    EXPECT_EQ(withTempoAndKey().rowText(), "120.0\t-3.0\t-6.0\t3.0\t50.0\t0.1\t99.9\t128.0\tF# minor\t0.75");
    for (const auto& d : {sine(), withTempoAndKey()}) EXPECT_EQ(AudioDescriptors::fromRowText(d.rowText()), d);
    AudioDescriptors silent = sine();
    silent.peakDb = silent.rmsDb = -INFINITY;
    EXPECT_EQ(silent.rowText().substr(0, 14), "2.5\t-inf\t-inf\t");
    EXPECT_EQ(AudioDescriptors::fromRowText(silent.rowText()), silent);
}

TEST(AudioDescriptors, RowTextThatDoesNotReadBackIsMissing) {
    struct Case { const char* name; std::string text; bool reads; };
    const std::string tail = "\t50\t0.1\t99.9\t\t\t";
    const Case cases[] = {
        {"nine fields", "2.5\t-3\t-6\t3\t50\t0.1\t99.9\t\t", false},
        {"eleven fields (a tab in the key)", "2.5\t-3\t-6\t3\t50\t0.1\t99.9\t\tA\tminor\t", false},
        {"text in the rms field", "2.5\t-3\tabc\t3" + tail, false},
        {"-inf peak", "2.5\t-inf\t-6\t3" + tail, true},
        {"inf peak", "2.5\tinf\t-6\t3" + tail, false},
        {"nan peak", "2.5\tnan\t-6\t3" + tail, false},
        {"nan duration", "nan\t-3\t-6\t3" + tail, false},
        {"inf crest", "2.5\t-3\t-inf\tinf" + tail, true},
        {"nan crest", "2.5\t-3\t-6\tnan" + tail, false},
        {"inf brightness", "2.5\t-3\t-6\t3\tinf\t0.1\t99.9\t\t\t", false},
        {"empty duration", "\t-3\t-6\t3" + tail, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioDescriptors::fromRowText(c.text).has_value(), c.reads);
    }
    // Optional fields that are not finite numbers read as absent.
    auto d = AudioDescriptors::fromRowText("2.5\t-3\t-6\t3\t50\t0.1\t99.9\tinf\t\tabc");
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->bpm);
    EXPECT_FALSE(d->key);
    EXPECT_FALSE(d->keyConfidence);
}

TEST(AudioDescriptors, JsonLeavesOutAbsentKeysAndRequiresTheMeasuredOnes) {
    nlohmann::json json = sine();
    EXPECT_EQ(json.size(), 7u);
    EXPECT_FALSE(json.contains("bpm"));
    EXPECT_EQ(nlohmann::json(withTempoAndKey()).get<AudioDescriptors>(), withTempoAndKey());
    json.erase("crestDb");
    EXPECT_THROW(json.get<AudioDescriptors>(), tl::Error);
    json = sine();
    json["key"] = 5;
    EXPECT_THROW(json.get<AudioDescriptors>(), tl::Error);
}

TEST(DescriptorStore, LegacyMembersSplitAtTheLastBarAndTheLargestTimeWins) {
    nlohmann::json legacy = {
        {"/a|b.wav|1700000000.5", sine()},
        {"no bar at all", sine()},
        {"/s/x.wav|100", sine()},
        {"/s/x.wav|200", withTempoAndKey()},
        {"/s/x.wav|150", sine()},
    };
    auto rows = tl::decodeLegacyDescriptors(legacy.dump());
    ASSERT_TRUE(rows);
    std::map<std::string, AnalysisDB::Row> byPath;
    for (auto& row : *rows) byPath[row.path] = row;
    ASSERT_EQ(byPath.size(), 2u);
    EXPECT_EQ(byPath.at("/a|b.wav"), (AnalysisDB::Row{"/a|b.wav", "1700000000.5", sine().rowText()}));
    EXPECT_EQ(byPath.at("/s/x.wav"), (AnalysisDB::Row{"/s/x.wav", "200", withTempoAndKey().rowText()}));

    EXPECT_FALSE(tl::decodeLegacyDescriptors("[1, 2]"));
    EXPECT_FALSE(tl::decodeLegacyDescriptors(R"({"/a.wav|1": {"durationSeconds": 1}})"));
}

TEST(DescriptorStore, ImportsTheLegacyFileOnFirstUse) {
    tl::test::TempFolder folder;
    fs::path file = folder / "kick.wav";
    tl::test::writeText(file, "x");
    tl::test::setModificationTime(file, 1700000000);
    fs::path legacy = AnalysisDB::shared().file().parent_path() / "Descriptors.json";
    tl::test::writeText(legacy, nlohmann::json{{file.string() + "|1700000000.0", withTempoAndKey()}}.dump());

    EXPECT_EQ(DescriptorStore::shared().descriptors(file.string()), withTempoAndKey());
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_TRUE(fs::exists(legacy.string() + ".migrated"));
}

TEST(DescriptorStore, DescriptorsCountWhileTheFileKeepsItsModificationTime) {
    tl::test::TempFolder folder;
    fs::path file = folder / "pad.wav";
    tl::test::writeText(file, "x");
    tl::test::setModificationTime(file, 1000);
    auto& store = DescriptorStore::shared();

    store.store(sine(), file.string());
    EXPECT_EQ(store.descriptors(file.string()), sine());  // before the database has written it

    tl::test::setModificationTime(file, 2000);
    EXPECT_FALSE(store.descriptors(file.string()));
    EXPECT_TRUE(AnalysisDB::shared().row("descriptors", file.string()));  // the stale row stays

    store.store(withTempoAndKey(), file.string());
    AnalysisDB::shared().flush();
    DescriptorStore fresh(AnalysisDB::shared(), tl::Queue::named("fresh-descriptor-store"));
    settle();
    EXPECT_EQ(fresh.descriptors(file.string()), withTempoAndKey());  // read from the table

    // Measured before the file was rewritten: stored under the stamp read before measuring, so
    // it does not count for the file as it is now.
    const std::string before = tl::analysisMtime(file);
    tl::test::setModificationTime(file, 3000);
    store.store(sine(), file.string(), before);
    EXPECT_FALSE(store.descriptors(file.string()));

    // Stored while the file could not be read: stamped "0", which never counts.
    fs::path missing = folder / "missing.wav";
    store.store(sine(), missing.string());
    settle();
    EXPECT_EQ(AnalysisDB::shared().row("descriptors", missing.string())->mtime, "0");
    EXPECT_FALSE(store.descriptors(missing.string()));
    EXPECT_FALSE(fresh.descriptors(missing.string()));

    // A row whose text does not read back counts as missing.
    fs::path damaged = folder / "damaged.wav";
    tl::test::writeText(damaged, "x");
    AnalysisDB::shared().put("descriptors", {damaged.string(), tl::analysisMtime(damaged), "1\t2\t3"});
    EXPECT_FALSE(fresh.descriptors(damaged.string()));
}

TEST(DescriptorStore, RenameCarriesTheRowAndItsStamp) {
    tl::test::TempFolder folder;
    fs::path from = folder / "a.wav", to = folder / "b.wav";
    tl::test::writeText(from, "x");
    tl::test::setModificationTime(from, 1000);
    auto& store = DescriptorStore::shared();
    store.store(sine(), from.string());

    store.rename(from.string(), from.string());
    EXPECT_EQ(store.descriptors(from.string()), sine());

    fs::rename(from, to);  // a rename keeps the modification time
    store.rename(from.string(), to.string());
    EXPECT_EQ(store.descriptors(to.string()), sine());
    EXPECT_FALSE(AnalysisDB::shared().row("descriptors", from.string()));
    EXPECT_EQ(AnalysisDB::shared().row("descriptors", to.string())->mtime, "1000.0");

    // A path without a row moves nothing but clears the memo entry at the target.
    store.rename((folder / "none.wav").string(), to.string());
    EXPECT_EQ(store.memoCountForTesting(), 0u);
    EXPECT_EQ(store.descriptors(to.string()), sine());  // the row itself was not touched
}

TEST(DescriptorStore, MemoIsEmptiedWholeAtItsLimit) {
    auto& store = DescriptorStore::shared();
    for (size_t i = 0; i < DescriptorStore::kMemoLimit; ++i) store.store(sine(), "/none/" + std::to_string(i));
    EXPECT_EQ(store.memoCountForTesting(), DescriptorStore::kMemoLimit);
    store.store(sine(), "/none/one more");
    EXPECT_EQ(store.memoCountForTesting(), 1u);
}
