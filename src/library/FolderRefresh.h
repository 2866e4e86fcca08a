#pragma once
// Bringing a shown folder's list in line with the folder after a change on disk, without a reload:
// members whose file went leave, new files join, and rewritten files (modification date unlike the
// one last seen) are replaced by fresh items so their metadata and analyses are read again.
// Members that do not lie directly in the folder (no URL, or found in a subfolder by a deep scan)
// are never touched. Pure rules over the list; main thread (like the list).
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "library/AudioMLItemsList.h"
#include "library/FolderListing.h"

namespace tl::FolderRefresh {

using FolderListing::Date;
using FolderListing::ItemRef;
using FolderListing::SeenDates;

struct Plan {
    std::vector<ItemRef> removed;  // members to take out, in member order
    std::vector<ItemRef> added;    // new items to put in: rewritten files first, then new ones in listing order

    bool empty() const { return removed.empty() && added.empty(); }
};

using ModificationDate = std::function<Date(const std::filesystem::path&)>;

// Compares the members lying directly in `folder` with a fresh listing of it.
Plan plan(const std::string& folder, const std::vector<ItemRef>& members, const std::vector<ItemRef>& listed,
          const SeenDates& seen, const ModificationDate& modificationDate = FolderListing::fileModificationDate);

// Marks the list changed, removes the removed members (rows too), appends the added items to the
// members and the rows, and renews the seen dates: an added item's path gets its date now, a
// removed member's path is forgotten unless an added item has the same URL.
void apply(const Plan& plan, AudioMLItemsList& list, SeenDates& seen,
           const ModificationDate& modificationDate = FolderListing::fileModificationDate);

// The standardized paths of the items in these rows (rows out of range and items without URL left out).
std::set<std::string> pathsOfRows(const AudioMLItemsList& list, const std::vector<int64_t>& rows);
// The rows whose item's standardized path is one of `paths`, ascending.
std::vector<int64_t> rowsOfPaths(const AudioMLItemsList& list, const std::set<std::string>& paths);

}  // namespace tl::FolderRefresh
