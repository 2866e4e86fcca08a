#pragma once
// Keeps the summary strip under the Library list current and brings what earlier runs learnt about
// the listed sounds into their items: stored descriptors for the rows on show, stored
// classifications for every member. Refresh requests are debounced (one refresh 0.35 s after the
// first request of a burst); a refresh starts both prefetches unless a folder scan or one of the
// Library's analysis passes is busy.
//
// Each prefetch runs on a thread of its own, one store lookup at a time, and belongs to a
// generation: a whole-list prefetch advances its kind's token, a batch prefetch (items just added)
// joins the current one. A pass checks its token on the main thread every 1024 paths and before
// applying its results, so only the latest generation writes into the items. The refresher is
// owned by the Library view; its state, and every call here, is on the main thread. Passes hold it
// weakly and drop their results once it is gone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AudioDescriptors.h"
#include "library/AudioMLItemsList.h"
#include "library/ClassificationStore.h"

namespace tl {

class LibraryListHost;

// Results of a descriptor pass, by file path: rows whose items have a URL with that path take them.
void applyDescriptors(LibraryListHost& host, const std::map<std::string, AudioDescriptors>& results);

class SummaryRefresher {
public:
    // Where the prefetch looks things up; tests replace them.
    struct Services {
        std::function<std::optional<AudioDescriptors>(const std::string& path)> storedDescriptors;
        std::function<std::optional<StoredClassification>(const std::string& path)> storedClassification;
        // True while the folder scanner is walking a root.
        std::function<bool()> isScanning;
        std::chrono::milliseconds debounce{350};
        // The stores and the folder scanner of the process.
        static Services standard();
    };
    // Paths looked up between two checks of a pass's token.
    static constexpr size_t kCheckEvery = 1024;

    SummaryRefresher(LibraryListHost& host, Services services = Services::standard());
    ~SummaryRefresher();
    SummaryRefresher(const SummaryRefresher&) = delete;
    SummaryRefresher& operator=(const SummaryRefresher&) = delete;

    // Asks for a refresh; requests while one is pending are folded into it.
    void scheduleSummaryRefresh();
    // The debounced step: updates the strip, then starts both whole-list prefetches when nothing
    // else is busy.
    void refreshSummary();
    // Without items: the rows on show under a new generation. With items: those, under the current one.
    void prefetchDescriptors(const std::optional<std::vector<AudioMLItemsList::ItemRef>>& items = std::nullopt);
    // Without items: all members (a new generation only when something is to be looked up).
    void prefetchClassifications(const std::optional<std::vector<AudioMLItemsList::ItemRef>>& items = std::nullopt);

    bool summaryRefreshPending() const;
    uint64_t descriptorPrefetchToken() const;
    uint64_t classificationPrefetchToken() const;
    // The Library's analysis passes running now; while not 0 a refresh starts no prefetch.
    int analysisPassesRunning() const;
    void setAnalysisPassesRunning(int count);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tl
