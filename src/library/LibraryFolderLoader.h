#pragma once
// What the Library list does with a folder on show, without the view: loading it (its sound files
// replace the members, the seen dates are renewed, the folder watcher is armed) and refreshing it
// when the watcher reports a change (gone, new and rewritten files, selection kept). The view
// supplies the steps that are its own (search field, sort, reload, selection, preview, prefetch)
// through the hooks; an empty hook is skipped. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/FolderListing.h"
#include "library/watch/BrowserFolderWatcher.h"

namespace tl {

class AudioMLItemsList;

class LibraryFolderLoader {
public:
    using ItemRef = FolderListing::ItemRef;

    struct Hooks {
        std::function<AudioMLItemsList*()> list;                     // the list on show; none: nothing to do
        std::function<std::vector<std::string>()> acceptedExtensions;
        std::function<std::optional<std::string>()> shownFolder;      // the folder the list browses, if any
        std::function<void(const std::string& message)> showPackageMessage;  // and empties the status
        std::function<std::string()> searchText;
        std::function<void()> emptySearchField;
        std::function<void()> resetPreviewForNewList;
        std::function<void()> applyTableSort;
        std::function<void()> reloadListTableView;                   // the full list refresh after a load
        std::function<void(const std::string& text)> applySearch;    // re-filters and refreshes
        std::function<void()> reloadTable;
        std::function<void()> resetStatus;
        std::function<std::vector<int64_t>()> selectedRows;
        std::function<void(const std::vector<int64_t>& rows)> restoreSelection;  // exactly these rows
        std::function<void(const std::vector<ItemRef>& added)> prefetchStoredAnalysis;
        std::function<void()> membersChangedOnDisk;                  // deep-scan merges rebuild their known paths
        std::function<void(const std::string& folder)> didLoadFolder;  // the deep scan's results for it
    };

    explicit LibraryFolderLoader(Hooks hooks, FolderListing::Environment environment = {});
    ~LibraryFolderLoader();
    LibraryFolderLoader(const LibraryFolderLoader&) = delete;
    LibraryFolderLoader& operator=(const LibraryFolderLoader&) = delete;

    // The folder's sound items; nothing when it cannot be listed in time or is a package (then
    // the package message is shown). The list is not changed.
    std::optional<std::vector<ItemRef>> listFolder(const std::string& folder);
    // Shows the folder's sounds in place of the members; false (nothing changed) when it cannot be listed.
    bool loadFolder(const std::string& folder);
    // The watcher's report: brings the list in line with the folder, or stops watching when the
    // list no longer shows it.
    void folderDidChange(const std::string& reportedPath);

    const FolderListing::SeenDates& seenDates() const { return seen_; }
    BrowserFolderWatcher& folderWatcher() { return watcher_; }

private:
    Hooks hooks_;
    FolderListing::Environment environment_;
    FolderListing::SeenDates seen_;
    BrowserFolderWatcher watcher_;
    // Lets the watcher's callback tell whether this loader still exists.
    std::shared_ptr<LibraryFolderLoader*> self_;
};

}  // namespace tl
