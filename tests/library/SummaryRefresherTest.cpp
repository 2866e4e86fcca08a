#include "library/SummaryRefresher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "library/ListHostFixture.h"
#include "platform/Queue.h"

using namespace std::chrono_literals;
using tl::AudioDescriptors;
using tl::StoredClassification;
using tl::SummaryRefresher;
using tl::test::ListHost;
using tl::test::numberedPaths;

namespace {

AudioDescriptors someDescriptors() {
    return {1.5, -3, -12, 9, 40, 10, 60, std::nullopt, std::nullopt, std::nullopt};
}

// Holds the first lookup of a marked path until the test lets it go.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;
    std::atomic<bool> used{false};

    void passThrough() {
        if (used.exchange(true)) return;
        std::unique_lock hold(lock);
        reached = true;
        changed.notify_all();
        changed.wait(hold, [&] { return open; });
    }
    void awaitReached() {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return reached; });
    }
    void release() {
        std::lock_guard hold(lock);
        open = true;
        changed.notify_all();
    }
};

// Stores that know every path; counts lookups.
struct Lookups {
    std::atomic<int> descriptors{0};
    std::atomic<int> classifications{0};
    std::atomic<bool> scanning{false};
    std::string gatedPath;
    Gate gate;
    std::optional<double> storedFrequency = 220;

    SummaryRefresher::Services services(std::chrono::milliseconds debounce = 350ms) {
        SummaryRefresher::Services s;
        s.storedDescriptors = [this](const std::string& path) -> std::optional<AudioDescriptors> {
            if (path == gatedPath) gate.passThrough();
            ++descriptors;
            return someDescriptors();
        };
        s.storedClassification = [this](const std::string& path) -> std::optional<StoredClassification> {
            if (path == gatedPath) gate.passThrough();
            ++classifications;
            return StoredClassification{"Kick", 0.9, "Snare", 0.05, storedFrequency};
        };
        s.isScanning = [this] { return scanning.load(); };
        s.debounce = debounce;
        return s;
    }
};

// Lets the passes' main-thread work run for a while.
void settle(std::chrono::milliseconds time = 150ms) {
    tl::runMainQueueUntil([] { return false; }, time);
}

}  // namespace

TEST(SummaryRefresher, ABurstOfRequestsUpdatesTheStripOnceAfterTheFirstRequest) {
    ListHost host(numberedPaths(3));
    Lookups lookups;
    SummaryRefresher refresher(host, lookups.services());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        refresher.scheduleSummaryRefresh();
        tl::runMainQueueUntil([] { return false; }, 10ms);
    }
    EXPECT_TRUE(refresher.summaryRefreshPending());
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return host.summaryUpdates > 0; }, 2s));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 340ms);
    EXPECT_LT(elapsed, 1000ms);
    settle(500ms);
    EXPECT_EQ(host.summaryUpdates, 2);  // once by the refresh, once when the classifications landed
    EXPECT_FALSE(refresher.summaryRefreshPending());
    EXPECT_EQ(host.lastSummaryRows, 3u);
}

TEST(SummaryRefresher, NoPrefetchWhileAFolderIsScannedOrAnAnalysisPassRuns) {
    ListHost host(numberedPaths(3));
    Lookups lookups;
    SummaryRefresher refresher(host, lookups.services(0ms));
    lookups.scanning = true;
    refresher.refreshSummary();
    refresher.setAnalysisPassesRunning(1);
    lookups.scanning = false;
    refresher.refreshSummary();
    settle();
    EXPECT_EQ(host.summaryUpdates, 2);
    EXPECT_EQ(lookups.descriptors + lookups.classifications, 0);
    EXPECT_EQ(refresher.descriptorPrefetchToken(), 0u);

    refresher.setAnalysisPassesRunning(0);
    refresher.refreshSummary();
    EXPECT_TRUE(tl::runMainQueueUntil([&] { return host.reloads == 2; }, 2s));
}

TEST(SummaryRefresher, ClassificationsReachEveryMemberAndDescriptorsOnlyTheRows) {
    ListHost host(numberedPaths(4));
    host.list.filteredAudioMLItems = {host.item(0), host.item(1)};  // the search hides 2 and 3
    host.item(1)->category = "Snare";                                 // classified already
    host.item(2)->primaryFrequency = 440;
    host.list.audioMLItems.push_back(tl::test::bareItem(std::nullopt));  // no file: skipped
    Lookups lookups;
    lookups.storedFrequency = std::nullopt;
    SummaryRefresher refresher(host, lookups.services(0ms));
    refresher.refreshSummary();
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return host.reloads == 2; }, 2s));

    EXPECT_EQ(lookups.classifications, 3);
    EXPECT_EQ(lookups.descriptors, 2);
    EXPECT_EQ(host.item(0)->category, "Kick");
    EXPECT_EQ(host.item(1)->category, "Snare");
    EXPECT_EQ(host.item(2)->category, "Kick");
    EXPECT_EQ(host.item(2)->secondaryCategory, "Snare");
    EXPECT_EQ(host.item(2)->primaryFrequency, 440);  // a stored classification without one keeps it
    EXPECT_TRUE(host.item(0)->descriptors && host.item(1)->descriptors);
    EXPECT_FALSE(host.item(2)->descriptors);
}

TEST(SummaryRefresher, OnlyTheLatestGenerationWritesIntoTheItems) {
    struct Case {
        const char* name;
        bool classifications;
        size_t paths;
        bool newerFindsNothing;
        int expectedReloads;
        int expectedLookups;
    };
    const Case cases[] = {
        // The older pass stops at its check before path 1023, having looked up 1023 paths.
        {"long stale pass stops mid-way", false, 3000, false, 1, 1023 + 3000},
        {"short stale pass drops its results at the end", false, 20, false, 1, 40},
        {"a descriptor prefetch with nothing to fetch still supersedes", false, 20, true, 0, 20},
        {"a classification prefetch with nothing to fetch does not", true, 20, true, 1, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListHost host(numberedPaths(c.paths));
        Lookups lookups;
        lookups.gatedPath = "/sounds/" + std::to_string(std::min<size_t>(500, c.paths / 2)) + ".wav";
        SummaryRefresher refresher(host, lookups.services(0ms));
        auto start = [&] { c.classifications ? refresher.prefetchClassifications() : refresher.prefetchDescriptors(); };
        start();
        lookups.gate.awaitReached();
        if (c.newerFindsNothing) {
            for (const auto& item : host.list.audioMLItems) {
                item->descriptors = someDescriptors();
                item->category = "Pad";
            }
        }
        start();
        lookups.gate.release();
        auto& counter = c.classifications ? lookups.classifications : lookups.descriptors;
        ASSERT_TRUE(tl::runMainQueueUntil([&] { return counter >= c.expectedLookups; }, 5s));
        settle(300ms);
        EXPECT_EQ(counter, c.expectedLookups);
        EXPECT_EQ(host.reloads, c.expectedReloads);
    }
}

TEST(SummaryRefresher, ABatchJoinsTheCurrentGenerationAndAGoneListTakesNothing) {
    ListHost host(numberedPaths(2));
    Lookups lookups;
    {
        SummaryRefresher refresher(host, lookups.services(0ms));
        refresher.prefetchClassifications(std::vector{host.item(1)});
        EXPECT_EQ(refresher.classificationPrefetchToken(), 0u);
        ASSERT_TRUE(tl::runMainQueueUntil([&] { return host.reloads == 1; }, 2s));
        EXPECT_FALSE(host.item(0)->category);
        EXPECT_EQ(host.item(1)->category, "Kick");

        lookups.gatedPath = "/sounds/0.wav";
        refresher.prefetchDescriptors();
        lookups.gate.awaitReached();
    }
    lookups.gate.release();
    settle(300ms);
    EXPECT_EQ(lookups.descriptors, 2);
    EXPECT_EQ(host.reloads, 1);
    EXPECT_FALSE(host.item(0)->descriptors);
}
