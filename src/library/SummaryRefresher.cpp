#include "library/SummaryRefresher.h"

#include <utility>

#include "analysis/DescriptorStore.h"
#include "library/AudioMLItem.h"
#include "library/BackgroundTask.h"
#include "library/LibraryListHost.h"
#include "library/scan/FolderScanManager.h"
#include "platform/Queue.h"

namespace tl {

using ItemRef = AudioMLItemsList::ItemRef;

struct SummaryRefresher::State {
    LibraryListHost* host = nullptr;  // null once the refresher is gone
    Services services;
    bool pending = false;
    uint64_t descriptorToken = 0;
    uint64_t classificationToken = 0;
    int passesRunning = 0;
};

namespace {

using StatePtr = std::shared_ptr<SummaryRefresher::State>;
using WeakState = std::weak_ptr<SummaryRefresher::State>;

// The paths of the items that have a URL, in order.
template <class Wanted>
std::vector<std::string> pathsOf(const std::vector<ItemRef>& items, Wanted wanted) {
    std::vector<std::string> paths;
    for (const auto& item : items) {
        if (!item || !item->url || !wanted(*item)) continue;
        paths.push_back(item->url->string());
    }
    return paths;
}

// Looks each path up off the main thread; every kCheckEvery paths and before applying, the pass
// asks the main thread whether its generation is still the latest.
template <class Value>
void runPass(WeakState weak, std::vector<std::string> paths, uint64_t token,
             std::function<std::optional<Value>(const std::string&)> lookUp,
             uint64_t SummaryRefresher::State::*tokenOf,
             std::function<void(SummaryRefresher::State&, std::map<std::string, Value>)> apply) {
    startUtilityTask([weak = std::move(weak), paths = std::move(paths), token, lookUp = std::move(lookUp), tokenOf,
                      apply = std::move(apply)]() mutable {
        auto current = [&] {
            return syncOnMainResult([&] {
                auto state = weak.lock();
                return state && state->host && (*state).*tokenOf == token;
            });
        };
        std::map<std::string, Value> results;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (i % SummaryRefresher::kCheckEvery == SummaryRefresher::kCheckEvery - 1 && !current()) return;
            if (auto found = lookUp(paths[i])) results[paths[i]] = std::move(*found);
        }
        if (results.empty()) return;
        onMain([weak, token, tokenOf, apply = std::move(apply), results = std::move(results)]() mutable {
            auto state = weak.lock();
            if (!state || !state->host || (*state).*tokenOf != token) return;
            apply(*state, std::move(results));
        });
    });
}

void updateStrip(LibraryListHost& host) {
    auto& list = host.itemList();
    host.updateSummary(list.filteredAudioMLItems, static_cast<int64_t>(list.selectedIndexes.size()),
                       list.collectedCount);
}

}  // namespace

void applyDescriptors(LibraryListHost& host, const std::map<std::string, AudioDescriptors>& results) {
    for (const auto& item : host.itemList().filteredAudioMLItems) {
        if (!item || !item->url) continue;
        auto found = results.find(item->url->string());
        if (found != results.end()) item->descriptors = found->second;
    }
    host.reloadKeepingSelection();
}

SummaryRefresher::Services SummaryRefresher::Services::standard() {
    Services services;
    services.storedDescriptors = [](const std::string& path) { return DescriptorStore::shared().descriptors(path); };
    services.storedClassification = [](const std::string& path) { return ClassificationStore::shared().lookup(path); };
    services.isScanning = [] { return FolderScanManager::shared().currentlyScanningRoot().has_value(); };
    return services;
}

namespace {

void prefetchDescriptorsOf(const StatePtr& state, const std::optional<std::vector<ItemRef>>& items) {
    LibraryListHost& host = *state->host;
    if (!items) ++state->descriptorToken;
    const auto& chosen = items ? *items : host.itemList().filteredAudioMLItems;
    auto paths = pathsOf(chosen, [](const AudioMLItem& item) { return !item.descriptors; });
    if (paths.empty()) return;
    runPass<AudioDescriptors>(
        state, std::move(paths), state->descriptorToken, state->services.storedDescriptors,
        &SummaryRefresher::State::descriptorToken,
        [](SummaryRefresher::State& s, std::map<std::string, AudioDescriptors> results) {
            applyDescriptors(*s.host, results);
        });
}

void prefetchClassificationsOf(const StatePtr& state, const std::optional<std::vector<ItemRef>>& items) {
    LibraryListHost& host = *state->host;
    const auto& chosen = items ? *items : host.itemList().audioMLItems;
    auto paths = pathsOf(chosen, [](const AudioMLItem& item) { return !item.category || item.category->empty(); });
    if (paths.empty()) return;
    if (!items) ++state->classificationToken;
    runPass<StoredClassification>(
        state, std::move(paths), state->classificationToken, state->services.storedClassification,
        &SummaryRefresher::State::classificationToken,
        [](SummaryRefresher::State& s, std::map<std::string, StoredClassification> results) {
            LibraryListHost& host = *s.host;
            // Every member takes its classification, rows or not: a search that hides an item now
            // must not leave it unclassified when the search is cleared.
            for (const auto& item : host.itemList().audioMLItems) {
                if (!item || !item->url) continue;
                auto found = results.find(item->url->string());
                if (found == results.end()) continue;
                const StoredClassification& stored = found->second;
                item->category = stored.category;
                item->probability = stored.probability;
                item->secondaryCategory = stored.secondaryCategory;
                item->secondaryProbability = stored.secondaryProbability;
                if (stored.primaryFrequency) item->primaryFrequency = stored.primaryFrequency;
            }
            host.reloadKeepingSelection();
            updateStrip(host);
        });
}

void refresh(const StatePtr& state) {
    state->pending = false;
    updateStrip(*state->host);
    if (state->services.isScanning && state->services.isScanning()) return;
    if (state->passesRunning != 0) return;
    prefetchDescriptorsOf(state, std::nullopt);
    if (!state->host) return;
    prefetchClassificationsOf(state, std::nullopt);
}

}  // namespace

SummaryRefresher::SummaryRefresher(LibraryListHost& host, Services services) : state_(std::make_shared<State>()) {
    state_->host = &host;
    state_->services = std::move(services);
}

SummaryRefresher::~SummaryRefresher() {
    state_->host = nullptr;
}

void SummaryRefresher::scheduleSummaryRefresh() {
    if (state_->pending) return;
    state_->pending = true;
    WeakState weak = state_;
    afterOnMain(state_->services.debounce, [weak] {
        auto state = weak.lock();
        if (state && state->host) refresh(state);
    });
}

void SummaryRefresher::refreshSummary() {
    refresh(state_);
}

void SummaryRefresher::prefetchDescriptors(const std::optional<std::vector<ItemRef>>& items) {
    prefetchDescriptorsOf(state_, items);
}

void SummaryRefresher::prefetchClassifications(const std::optional<std::vector<ItemRef>>& items) {
    prefetchClassificationsOf(state_, items);
}

bool SummaryRefresher::summaryRefreshPending() const {
    return state_->pending;
}

uint64_t SummaryRefresher::descriptorPrefetchToken() const {
    return state_->descriptorToken;
}

uint64_t SummaryRefresher::classificationPrefetchToken() const {
    return state_->classificationToken;
}

int SummaryRefresher::analysisPassesRunning() const {
    return state_->passesRunning;
}

void SummaryRefresher::setAnalysisPassesRunning(int count) {
    state_->passesRunning = count;
}

}  // namespace tl
