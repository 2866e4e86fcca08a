#pragma once
// A Library list without a window for the background runners: members and rows, a selection, and
// a record of what the runners asked the view to do.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/AudioMLItem.h"
#include "library/AudioMLItemsList.h"
#include "library/LibraryListHost.h"

namespace tl::test {

inline AudioMLItemsList::ItemRef bareItem(const std::optional<std::filesystem::path>& url) {
    return std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, url, false, false, std::nullopt, 0, std::nullopt,
                                         0, std::nullopt);
}

// "/sounds/0.wav", "/sounds/1.wav", …
inline std::vector<std::string> numberedPaths(size_t count) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) paths.push_back("/sounds/" + std::to_string(i) + ".wav");
    return paths;
}

struct ListHost : LibraryListHost {
    AudioMLItemsList list;
    std::vector<AudioMLItemsList::ItemRef> selected;
    int reloads = 0;
    int summaryUpdates = 0;
    size_t lastSummaryRows = 0;
    std::vector<std::string> messages;
    std::vector<bool> animation;

    // Members at these paths, all of them rows.
    explicit ListHost(const std::vector<std::string>& paths = {}) {
        for (const auto& path : paths) list.audioMLItems.push_back(bareItem(std::filesystem::path(path)));
        list.filteredAudioMLItems = list.audioMLItems;
    }
    AudioMLItemsList::ItemRef item(size_t index) { return list.audioMLItems.at(index); }

    AudioMLItemsList& itemList() override { return list; }
    std::vector<AudioMLItemsList::ItemRef> selectedAudioMLItems() override { return selected; }
    void reloadKeepingSelection() override { ++reloads; }
    void updateSummary(const std::vector<AudioMLItemsList::ItemRef>& rows, int64_t, int64_t) override {
        ++summaryUpdates;
        lastSummaryRows = rows.size();
    }
    void setSummaryMessage(const std::string& message) override { messages.push_back(message); }
    void setAnalysisAnimationShown(bool shown) override { animation.push_back(shown); }
};

}  // namespace tl::test
