#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "analysis/beats/BeatAnalysisCache.h"
#include "foundation/ProgramFolders.h"
#include "mcp/MCPTool.h"
#include "platform/FileURL.h"
#include "support/TestSupport.h"

using tl::BeatAnalysisCache;
using tl::BeatAnalysisResult;
namespace fs = std::filesystem;

namespace {

void setModificationTime(const fs::path& path, time_t seconds, long nanos) {
    const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A detector stand-in that counts its runs and answers what `answer` says for the file.
struct FakeDetector {
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    std::function<BeatAnalysisResult(const fs::path&)> answer = [](const fs::path&) {
        return BeatAnalysisResult(100, {0, 0.6}, 1.2);
    };

    tl::BeatDetection detection() {
        return [runs = runs, answer = &answer](const fs::path& file) {
            ++*runs;
            return (*answer)(file);
        };
    }
};

std::string entryName(const std::string& key) { return key + ".json"; }

}  // namespace

TEST(BeatAnalysisCache, StableHashMasksBeforeEveryStep) {
    // Expected values computed independently of the program.
    struct Case { const char* text; const char* hash; };
    const Case cases[] = {
        {"", "0000000000001505"},
        {"a", "00000000000a6ddc"},
        {"file:///tmp/loop.wav", "4970a03e28912490"},
        {"file:///tmp/loop.wav|1700000000.25|1024", "16286dd08f27aabe"},
        {"\xC3\x9Cn\xC3\xAF" "code \xE2\x99\xAA", "2b23ea5b5d4eb85c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BeatAnalysisCache::stableHash(c.text), c.hash);
    }
}

TEST(BeatAnalysisCache, KeyNamesTheLocationThenItsModificationTimeAndSize) {
    tl::test::TempFolder folder;
    const fs::path file = folder / "loop one.wav";
    tl::test::writeText(file, std::string(1024, 'x'));
    const std::string url = tl::absoluteFileURLText(file);
    ASSERT_NE(url.find("loop%20one.wav"), std::string::npos);
    auto key = [&](const std::string& version) {
        return BeatAnalysisCache::stableHash(url) + "-" + BeatAnalysisCache::stableHash(url + "|" + version);
    };

    setModificationTime(file, 1700000000, 250000000);
    EXPECT_EQ(BeatAnalysisCache::cacheKey(file), key("1700000000.25|1024"));
    EXPECT_EQ(BeatAnalysisCache::cacheKey(file).size(), 33u);
    setModificationTime(file, 1700000000, 0);
    EXPECT_EQ(BeatAnalysisCache::cacheKey(file), key("1700000000.0|1024"));
    tl::test::writeText(file, "short");
    setModificationTime(file, 1700000000, 0);
    EXPECT_EQ(BeatAnalysisCache::cacheKey(file), key("1700000000.0|5"));
    fs::remove(file);
    EXPECT_EQ(BeatAnalysisCache::cacheKey(file), key("0.0|0"));
}

TEST(BeatAnalysisCache, MemoryHoldsFiveHundredTwelveEvictingTheFirstInserted) {
    tl::test::TempFolder folder;
    FakeDetector detector;
    BeatAnalysisCache cache(folder.path(), detector.detection());
    auto sound = [&](int i) { return folder / ("sound-" + std::to_string(i) + ".wav"); };

    for (int i = 0; i < 512; ++i) cache.analysis(sound(i));
    // Neither a memory hit nor a refresh moves a key already held.
    cache.analysis(sound(0));
    cache.analysis(sound(1), true);
    EXPECT_EQ(*detector.runs, 513);
    ASSERT_EQ(cache.memoryOrder().size(), 512u);
    EXPECT_EQ(cache.memoryOrder()[1], BeatAnalysisCache::cacheKey(sound(1)));

    cache.analysis(sound(512));
    const auto order = cache.memoryOrder();
    ASSERT_EQ(order.size(), 512u);
    EXPECT_EQ(order.front(), BeatAnalysisCache::cacheKey(sound(1)));
    EXPECT_EQ(order.back(), BeatAnalysisCache::cacheKey(sound(512)));

    // The evicted entry is still on disk: it comes back without a detection, as the newest key.
    EXPECT_EQ(cache.analysis(sound(0)), BeatAnalysisResult(100, {0, 0.6}, 1.2));
    EXPECT_EQ(*detector.runs, 514);
    EXPECT_EQ(cache.memoryOrder().back(), BeatAnalysisCache::cacheKey(sound(0)));
    EXPECT_EQ(cache.memoryOrder().front(), BeatAnalysisCache::cacheKey(sound(2)));
}

TEST(BeatAnalysisCache, ANewVersionOfAFileIsAnalysedAgainAndReplacesTheOldEntryOnDisk) {
    tl::test::TempFolder folder, entries;
    const fs::path loop = folder / "loop.wav", other = folder / "other.wav";
    tl::test::writeText(loop, "first");
    tl::test::writeText(other, "other");
    setModificationTime(loop, 1600000000, 0);
    FakeDetector detector;
    BeatAnalysisCache cache(entries.path(), detector.detection());

    const std::string oldKey = BeatAnalysisCache::cacheKey(loop);
    cache.analysis(loop);
    cache.analysis(other);
    cache.analysis(loop);
    EXPECT_EQ(*detector.runs, 2);

    setModificationTime(loop, 1600000001, 0);
    const std::string newKey = BeatAnalysisCache::cacheKey(loop);
    ASSERT_NE(newKey, oldKey);
    ASSERT_EQ(newKey.substr(0, 17), oldKey.substr(0, 17));
    cache.analysis(loop);
    EXPECT_EQ(*detector.runs, 3);
    // Only the new version's entry remains for the location; the other file's is untouched.
    std::vector<std::string> expected{entryName(newKey), entryName(BeatAnalysisCache::cacheKey(other))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tl::test::namesIn(entries.path()), expected);
}

TEST(BeatAnalysisCache, StoresOnlyResultsWithADuration) {
    tl::test::TempFolder folder;
    const fs::path loop = folder / "loop.wav";
    FakeDetector detector;
    BeatAnalysisCache cache(folder.path() / "entries", detector.detection());
    const BeatAnalysisResult measured(90, {0.1}, 4);

    struct Case { const char* name; std::function<BeatAnalysisResult(const fs::path&)> answer; };
    const Case unmeasured[] = {
        {"empty result", [](const fs::path&) { return BeatAnalysisResult(); }},
        {"not-a-number duration", [](const fs::path&) { return BeatAnalysisResult(std::nullopt, {}, NAN); }},
        {"detector failure", [](const fs::path&) -> BeatAnalysisResult { throw tl::Error("unreadable"); }},
    };
    for (const auto& c : unmeasured) {
        SCOPED_TRACE(c.name);
        detector.answer = c.answer;
        const int before = *detector.runs;
        EXPECT_FALSE(cache.analysis(loop).duration > 0);
        EXPECT_FALSE(cache.analysis(loop).duration > 0);
        EXPECT_EQ(*detector.runs, before + 2);
        EXPECT_TRUE(cache.memoryOrder().empty());
        EXPECT_FALSE(fs::exists(folder / "entries"));
    }

    // A refresh that measures nothing leaves what was held in place.
    detector.answer = [&](const fs::path&) { return measured; };
    cache.analysis(loop);
    for (const auto& c : unmeasured) {
        SCOPED_TRACE(c.name);
        detector.answer = c.answer;
        EXPECT_FALSE(cache.analysis(loop, true).duration > 0);
        EXPECT_EQ(cache.analysis(loop), measured);
        EXPECT_TRUE(fs::exists(cache.fileURL(BeatAnalysisCache::cacheKey(loop))));
    }
}

TEST(BeatAnalysisCache, ADamagedDiskEntryIsAMissAndIsRewritten) {
    tl::test::TempFolder folder;
    const fs::path loop = folder / "loop.wav";
    const std::string damaged[] = {"{\"duration\":2,", "{\"duration\":2}", "{\"beatTimes\":[]}", "[]", "\xff\xfe"};
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        FakeDetector detector;
        BeatAnalysisCache cache(folder.path(), detector.detection());
        const fs::path entry = cache.fileURL(BeatAnalysisCache::cacheKey(loop));
        tl::test::writeText(entry, text);
        EXPECT_FALSE(cache.report(loop));
        EXPECT_EQ(tl::test::readText(entry), text);  // a lookup leaves it where it is

        EXPECT_EQ(cache.analysis(loop), BeatAnalysisResult(100, {0, 0.6}, 1.2));
        EXPECT_EQ(*detector.runs, 1);
        EXPECT_EQ(tl::decodeBeatAnalysis(tl::test::readText(entry)), BeatAnalysisResult(100, {0, 0.6}, 1.2));
    }
}

TEST(BeatAnalysisCache, ReportAndInvalidateNeverRunTheDetector) {
    tl::test::TempFolder folder;
    const fs::path loop = folder / "loop.wav";
    FakeDetector detector;
    detector.answer = [](const fs::path&) { return BeatAnalysisResult(120, {0, 0.5, 1, 1.5}, 2); };
    BeatAnalysisCache cache(folder.path(), detector.detection());

    EXPECT_FALSE(cache.report(loop));
    cache.analysis(loop);
    EXPECT_EQ(cache.report(loop), BeatAnalysisResult(120, {0, 0.5, 1, 1.5}, 2).textReport(loop));

    // A fresh instance over the same folder answers from disk and remembers it.
    BeatAnalysisCache reopened(folder.path(), detector.detection());
    EXPECT_TRUE(reopened.report(loop));
    EXPECT_EQ(reopened.memoryOrder().size(), 1u);

    reopened.invalidate(loop);
    EXPECT_TRUE(reopened.memoryOrder().empty());
    EXPECT_FALSE(fs::exists(reopened.fileURL(BeatAnalysisCache::cacheKey(loop))));
    EXPECT_FALSE(reopened.report(loop));
    EXPECT_EQ(*detector.runs, 1);
}

TEST(BeatAnalysisCache, RetentionProbeRunsOnlyUnderTestHooks) {
    try {
        BeatAnalysisCache::retentionProbe();
        FAIL() << "ran without test hooks";
    } catch (const tl::MCPToolError& error) {
        EXPECT_EQ(error.message(), "test hooks only");
    }
}

TEST(BeatAnalysisCache, RetentionProbeFindsMemoryBoundedAndDiskReused) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    tl::test::TempFolder temporary;
    tl::test::ScopedEnv tmp("TMPDIR", temporary.path().c_str());
    const nlohmann::json record = BeatAnalysisCache::retentionProbe();
    EXPECT_EQ(record, nlohmann::json::parse(R"({"setup_disk_only":true,"hits":514,"retained":512,"limit":512,
        "oldest_evicted":true,"disk_reused":true,"order_consistent":true})"));
    EXPECT_TRUE(tl::test::namesIn(temporary.path()).empty());
}

TEST(BeatAnalysisCache, SharedInstanceDeletesTheLegacyFolderOncePerRun) {
    const fs::path legacy = BeatAnalysisCache::legacyFolder();
    EXPECT_EQ(legacy, tl::cachesRoot() / "BeatMarkers");
    fs::create_directories(legacy / "old");
    tl::test::writeText(legacy / "old" / "entry.json", "{}");

    // A probe-rooted instance never touches it.
    tl::test::TempFolder folder;
    BeatAnalysisCache(folder.path()).analysis(folder / "missing.wav");
    EXPECT_TRUE(fs::exists(legacy));

    BeatAnalysisCache::shared().analysis(folder / "missing.wav");
    EXPECT_FALSE(fs::exists(legacy));
    fs::create_directories(legacy);
    BeatAnalysisCache::shared().analysis(folder / "missing.wav");
    EXPECT_TRUE(fs::exists(legacy));
}

TEST(BeatAnalysisCache, OtherFilesAreAnsweredWhileADetectionRuns) {
    tl::test::TempFolder folder;
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    BeatAnalysisCache cache(folder.path(), [&](const fs::path& file) {
        if (file.stem() == "slow") {
            started.set_value();
            released.wait();
        }
        return BeatAnalysisResult(100, {0}, 1);
    });

    auto slow = std::async(std::launch::async, [&] { return cache.analysis(folder / "slow.wav"); });
    started.get_future().wait();
    auto quick = std::async(std::launch::async, [&] {
        cache.analysis(folder / "quick.wav");
        return cache.report(folder / "slow.wav");
    });
    EXPECT_EQ(quick.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    release.set_value();
    EXPECT_FALSE(quick.get());
    EXPECT_EQ(slow.get().duration, 1);
    EXPECT_TRUE(cache.report(folder / "slow.wav"));
}
