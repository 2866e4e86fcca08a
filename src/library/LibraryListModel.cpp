#include "library/LibraryListModel.h"

#include <algorithm>
#include <unordered_set>

#include "library/AudioMLItem.h"
#include "platform/Folders.h"

namespace tl {

namespace {

// Selections and snapshots compare files by their standardized paths.
std::optional<std::string> itemPath(const AudioMLItem& item) {
    if (!item.url) return std::nullopt;
    return folders::standardized(*item.url).string();
}

}  // namespace

bool operator==(const ShownList& a, const ShownList& b) {
    if (!(a.identity == b.identity) || a.browsePath != b.browsePath) return false;
    const auto identities = [](const std::vector<AudioMLItemsList::ItemRef>& members) {
        std::unordered_set<const AudioMLItem*> set;
        for (const auto& item : members) set.insert(item.get());
        return set;
    };
    return identities(a.members) == identities(b.members);
}

LibraryListModel::LibraryListModel() : list_(std::make_shared<AudioMLItemsList>()) {}

void LibraryListModel::setList(std::shared_ptr<AudioMLItemsList> list) {
    if (!list) return;
    replaceRows([&] {
        list_ = std::move(list);
        sortValues_.clear();
    });
}

void LibraryListModel::replaceRows(const std::function<void()>& change) {
    if (observer_) observer_->listWillReset();
    change();
    rebuildRows();
    if (observer_) observer_->listDidReset();
}

LibraryListModel::ItemRef LibraryListModel::itemAt(int64_t row) const {
    if (row < 0 || row >= numberOfItems()) return nullptr;
    return list_->filteredAudioMLItems[static_cast<size_t>(row)];
}

int64_t LibraryListModel::rowOf(const AudioMLItem& item) const {
    if (!rowIndexValid_) {
        rowIndex_.clear();
        rowIndex_.reserve(list_->filteredAudioMLItems.size());
        int64_t row = 0;
        // An item listed twice answers its first row, as a linear search would.
        for (const auto& listed : list_->filteredAudioMLItems) rowIndex_.emplace(listed.get(), row++);
        rowIndexValid_ = true;
    }
    const auto found = rowIndex_.find(&item);
    return found == rowIndex_.end() ? -1 : found->second;
}

void LibraryListModel::append(const ItemRef& item) {
    if (!item) return;
    const int64_t row = numberOfItems();
    if (observer_) observer_->rowsWillInsert(row, row);
    list_->append(item);
    if (rowIndexValid_) rowIndex_.emplace(item.get(), row);
    keptRows_.push_back(item.get());
    for (auto& [key, values] : sortValues_)
        if (!values.empty()) values.emplace_back();
    if (observer_) observer_->rowsDidInsert();
}

void LibraryListModel::remove(const ItemRef& item) {
    const int64_t row = item ? rowOf(*item) : -1;
    if (row < 0) {
        list_->remove(item);
    } else {
        if (observer_) observer_->rowsWillRemove(row, row);
        list_->remove(item);
        rebuildRows();
        for (auto& [key, values] : sortValues_)
            if (static_cast<int64_t>(values.size()) > row) values.erase(values.begin() + row);
        if (static_cast<int64_t>(keptRows_.size()) > row) keptRows_.erase(keptRows_.begin() + row);
        if (observer_) observer_->rowsDidRemove();
    }
}

void LibraryListModel::filter(const ItemPredicate& predicate) {
    replaceRows([&] {
        list_->filter(predicate);
        sortValues_.clear();
    });
}

void LibraryListModel::itemDidChange(const ItemRef& item) {
    if (!item) return;
    const int64_t row = rowOf(*item);
    if (row < 0) return;
    for (auto& [key, values] : sortValues_)
        if (static_cast<int64_t>(values.size()) > row) values[static_cast<size_t>(row)].reset();
    if (observer_) observer_->rowChanged(row);
}

void LibraryListModel::sort(const SortDescriptor& descriptor, bool applyToAll) {
    sortDescriptor_ = descriptor;
    if (observer_) observer_->rowsWillMove();
    if (descriptor.key) {
        const std::string& key = *descriptor.key;
        const bool ascending = descriptor.ascending;
        const auto& rows = list_->filteredAudioMLItems;
        std::vector<const AudioMLItem*> identities;
        identities.reserve(rows.size());
        for (const auto& row : rows) identities.push_back(row.get());
        if (identities != keptRows_) sortValues_.clear();
        const std::string cacheKey = key + (ascending ? "+" : "-");
        SortValues& values = sortValues_[cacheKey];
        if (values.size() != rows.size()) values.assign(rows.size(), std::nullopt);
        std::vector<uint32_t> moved;
        bool unknown = false;
        list_->sort(
            descriptor, applyToAll,
            [&](size_t row) -> const SortValue* {
                std::optional<SortValue>& slot = values[row];
                if (!slot) slot = tl::sortValue(*rows[row], key, ascending);
                unknown = !slot;
                return slot ? &*slot : nullptr;
            },
            &moved);
        if (unknown) sortValues_.erase(cacheKey);
        // Every kept key follows the rows to their new places.
        if (!moved.empty()) {
            for (auto& [kept, keptValues] : sortValues_) {
                if (keptValues.size() != moved.size()) continue;
                SortValues placed;
                placed.reserve(moved.size());
                for (const uint32_t from : moved) placed.push_back(std::move(keptValues[from]));
                keptValues = std::move(placed);
            }
        }
        keptRows_.clear();
        for (const auto& row : rows) keptRows_.push_back(row.get());
    } else {
        list_->sort(descriptor, applyToAll);
    }
    rebuildRows();
    if (observer_) observer_->rowsDidMove();
}

void LibraryListModel::recordSelection(const std::vector<int64_t>& rows) {
    selectedPaths.clear();
    for (const int64_t row : rows) {
        const ItemRef item = itemAt(row);
        if (!item) continue;
        if (auto path = itemPath(*item)) selectedPaths.push_back(std::move(*path));
    }
}

std::vector<int64_t> LibraryListModel::selectionAfterReload(const std::vector<int64_t>& selectedRows) const {
    if (selectedRows.empty()) return {};
    if (selectedPaths.size() == selectedRows.size()) {
        const std::unordered_set<std::string> paths(selectedPaths.begin(), selectedPaths.end());
        std::vector<int64_t> rows;
        for (int64_t row = 0; row < numberOfItems(); ++row) {
            const auto path = itemPath(*itemAt(row));
            if (path && paths.count(*path)) rows.push_back(row);
        }
        return rows;
    }
    const int64_t largest = *std::max_element(selectedRows.begin(), selectedRows.end());
    if (largest < numberOfItems()) return selectedRows;
    return {};
}

std::optional<std::vector<LibraryListModel::ItemRef>> LibraryListModel::selectedItems(std::vector<int64_t> selectedRows,
                                                                                       int64_t selectedRow) const {
    std::sort(selectedRows.begin(), selectedRows.end());
    if (selectedRows.empty() && selectedRow >= 0) selectedRows.push_back(selectedRow);
    std::vector<ItemRef> items;
    for (const int64_t row : selectedRows) {
        const ItemRef item = itemAt(row);
        if (!item) break;
        items.push_back(item);
    }
    if (items.empty()) return std::nullopt;
    return items;
}

ShownList LibraryListModel::currentShownList() const {
    return ShownList{ListIdentity{currentSidebarMode, showingScanSet, scanSetGeneration}, currentBrowsePath,
                     list_->audioMLItems};
}

bool LibraryListModel::isInSavableMode() const {
    if (!currentSidebarMode || currentSidebarMode->kind != SidebarMode::Kind::collection) return false;
    return !currentSidebarMode->url.string().starts_with("/virtual/");
}

void LibraryListModel::browseTo(const std::string& path, bool history) {
    const std::optional<std::string> previous = currentBrowsePath;
    currentBrowsePath = path;
    if (history && previous && *previous != path && (browseBackStack.empty() || browseBackStack.back() != *previous))
        browseBackStack.push_back(*previous);
    currentSidebarMode = SidebarMode::browse(path);
    showingScanSet = nullptr;
}

std::optional<std::string> LibraryListModel::popBrowseBack() {
    if (browseBackStack.empty()) return std::nullopt;
    std::string top = std::move(browseBackStack.back());
    browseBackStack.pop_back();
    return top;
}

}  // namespace tl
