#include "library/LibraryFolderLoader.h"

#include "library/AudioMLItemsList.h"
#include "library/FolderRefresh.h"

namespace tl {

namespace {

template <typename F, typename... Args>
void call(const F& hook, Args&&... args) {
    if (hook) hook(std::forward<Args>(args)...);
}

}  // namespace

LibraryFolderLoader::LibraryFolderLoader(Hooks hooks, FolderListing::Environment environment)
    : hooks_(std::move(hooks)), environment_(std::move(environment)), self_(std::make_shared<LibraryFolderLoader*>(this)) {}

LibraryFolderLoader::~LibraryFolderLoader() {
    *self_ = nullptr;
    watcher_.stop();
}

std::optional<std::vector<LibraryFolderLoader::ItemRef>> LibraryFolderLoader::listFolder(const std::string& folder) {
    const auto accepted = hooks_.acceptedExtensions ? hooks_.acceptedExtensions() : std::vector<std::string>();
    auto result = FolderListing::listFolder(folder, accepted, environment_);
    if (result.outcome == FolderListing::Result::Outcome::package)
        call(hooks_.showPackageMessage, FolderListing::packageMessage(folder));
    if (!result.listed()) return std::nullopt;
    return std::move(result.items);
}

bool LibraryFolderLoader::loadFolder(const std::string& folder) {
    AudioMLItemsList* list = hooks_.list ? hooks_.list() : nullptr;
    if (!list) return false;
    auto items = listFolder(folder);
    if (!items) return false;

    list->needsToSave = true;
    list->audioMLItems = *items;
    list->filteredAudioMLItems = std::move(*items);
    list->collectedCount = 0;
    list->selectedIndexes.clear();
    // The search field is emptied without running a search: every member is a row already.
    call(hooks_.emptySearchField);
    call(hooks_.resetPreviewForNewList);
    call(hooks_.applyTableSort);
    call(hooks_.reloadListTableView);
    seen_ = FolderListing::seenDates(list->audioMLItems);

    std::weak_ptr<LibraryFolderLoader*> weak = self_;
    watcher_.onChange = [weak](const std::string& path) {
        if (auto self = weak.lock(); self && *self) (*self)->folderDidChange(path);
    };
    watcher_.start(folder);
    call(hooks_.didLoadFolder, folder);
    return true;
}

void LibraryFolderLoader::folderDidChange(const std::string& reportedPath) {
    const auto shown = hooks_.shownFolder ? hooks_.shownFolder() : std::nullopt;
    if (!shown || FolderListing::standardizedPath(*shown) != FolderListing::standardizedPath(reportedPath)) {
        watcher_.stop();
        return;
    }
    AudioMLItemsList* list = hooks_.list ? hooks_.list() : nullptr;
    if (!list) return;
    const auto listed = listFolder(reportedPath);
    if (!listed) return;  // not listable now: the list stays, the watcher keeps watching

    const auto plan = FolderRefresh::plan(reportedPath, list->audioMLItems, *listed, seen_);
    if (plan.empty()) return;

    const auto selected = FolderRefresh::pathsOfRows(*list, hooks_.selectedRows ? hooks_.selectedRows()
                                                                                 : list->selectedIndexes);
    FolderRefresh::apply(plan, *list, seen_);
    call(hooks_.membersChangedOnDisk);

    const std::string search = hooks_.searchText ? hooks_.searchText() : std::string();
    if (!search.empty()) {
        call(hooks_.applySearch, search);
    } else {
        call(hooks_.applyTableSort);
        call(hooks_.reloadTable);
        call(hooks_.resetStatus);
    }
    const auto rows = FolderRefresh::rowsOfPaths(*list, selected);
    list->selectedIndexes = rows;
    call(hooks_.restoreSelection, rows);
    if (!plan.added.empty()) call(hooks_.prefetchStoredAnalysis, plan.added);
}

}  // namespace tl
