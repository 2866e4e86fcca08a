#pragma once
// What the Library list's background runners (the summary refresh with its stored-analysis
// prefetch, and the tempo, key and level description) need of the list they fill. The Library
// view implements it; tests implement it with a plain list. Every call is made on the main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "library/AudioMLItemsList.h"

namespace tl {

class LibraryListHost {
public:
    virtual ~LibraryListHost() = default;

    // Members in audioMLItems, rows on show (after search and sort) in filteredAudioMLItems.
    virtual AudioMLItemsList& itemList() = 0;
    // The items of the selected table rows, in row order.
    virtual std::vector<AudioMLItemsList::ItemRef> selectedAudioMLItems() = 0;
    // Redraws every row from its item, keeping the selected items selected.
    virtual void reloadKeepingSelection() = 0;
    // Recomputes the summary strip under the list from the rows shown.
    virtual void updateSummary(const std::vector<AudioMLItemsList::ItemRef>& rows, int64_t selectedCount,
                               int64_t collectedCount) = 0;
    // The summary strip's one-line message; the status label is emptied in the same step.
    virtual void setSummaryMessage(const std::string& message) = 0;
    // Shows or hides the sparks that say an analysis is running.
    virtual void setAnalysisAnimationShown(bool shown) = 0;
};

}  // namespace tl
