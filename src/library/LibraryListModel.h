#pragma once
// The Library list without its table: the shown sounds (an AudioMLItemsList), what the list shows
// (sidebar mode, scan set, browse path and back history), the rule that keeps the selection across
// reloads, and the sort with each row's sort value computed once and kept until that row changes.
// A view follows it through a LibraryListObserver: a changed row is announced as that row, a sort
// as a reorder of the same rows, and only a change of the whole membership as a reset.
// Main thread only; the view controller owns one for the life of the main window.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/AudioMLItemsList.h"

namespace tl {

class ScanSet;

// What the sidebar has put on show: a folder browsed, a collection file, or the recent sounds.
struct SidebarMode {
    enum class Kind { browse, collection, recents };
    Kind kind = Kind::browse;
    std::filesystem::path url;  // the folder or the collection file; empty for recents

    static SidebarMode browse(std::filesystem::path folder) { return {Kind::browse, std::move(folder)}; }
    static SidebarMode collection(std::filesystem::path file) { return {Kind::collection, std::move(file)}; }
    bool operator==(const SidebarMode&) const = default;
};

// Which list is on show. The scan set is told apart by identity; `scanLoad` changes at each load.
struct ListIdentity {
    std::optional<SidebarMode> mode;
    const ScanSet* scanSet = nullptr;
    int64_t scanLoad = 0;
    bool operator==(const ListIdentity&) const = default;
};

// A snapshot of the list on show. Equal snapshots show the same list with the same member
// objects, in whatever order and whatever the items' contents.
struct ShownList {
    ListIdentity identity;
    std::optional<std::string> browsePath;
    std::vector<AudioMLItemsList::ItemRef> members;
    friend bool operator==(const ShownList& a, const ShownList& b);
};

// Told of every change of the rows, in the terms a table model needs.
class LibraryListObserver {
public:
    virtual ~LibraryListObserver() = default;
    virtual void listWillReset() {}
    virtual void listDidReset() {}
    // The same rows in a new order (a sort).
    virtual void rowsWillMove() {}
    virtual void rowsDidMove() {}
    virtual void rowsWillInsert(int64_t first, int64_t last) { (void)first, (void)last; }
    virtual void rowsDidInsert() {}
    virtual void rowsWillRemove(int64_t first, int64_t last) { (void)first, (void)last; }
    virtual void rowsDidRemove() {}
    virtual void rowChanged(int64_t row) { (void)row; }
};

class LibraryListModel {
public:
    using ItemRef = AudioMLItemsList::ItemRef;

    LibraryListModel();

    void setObserver(LibraryListObserver* observer) { observer_ = observer; }

    // ---- members and rows ----
    AudioMLItemsList& list() { return *list_; }
    const AudioMLItemsList& list() const { return *list_; }
    std::shared_ptr<AudioMLItemsList> sharedList() const { return list_; }
    // Puts another list (a loaded collection, a folder's sounds) on show.
    void setList(std::shared_ptr<AudioMLItemsList> list);
    int64_t numberOfItems() const { return list_->filteredCount(); }
    // The item of a row, or nothing for a row that does not exist.
    ItemRef itemAt(int64_t row) const;
    // The row of the item, or -1 when it is not a row.
    int64_t rowOf(const AudioMLItem& item) const;
    void append(const ItemRef& item);
    void remove(const ItemRef& item);
    void filter(const ItemPredicate& predicate);
    // Tells the view the item's row changed (an analysis arrived, a mark was set) and forgets its
    // sort values; an item that is not a row changes nothing (its values are not kept).
    void itemDidChange(const ItemRef& item);
    // Forgets every kept sort value, for changes that touch many rows at once (annotations).
    void invalidateSortValues() { sortValues_.clear(); }

    // ---- sorting ----
    // Sorts the rows by the descriptor with the kept values, computing only the missing ones.
    void sort(const SortDescriptor& descriptor, bool applyToAll);
    const std::optional<SortDescriptor>& sortDescriptor() const { return sortDescriptor_; }

    // ---- selection ----
    // The paths of the selected rows as last recorded, in row order.
    std::vector<std::string> selectedPaths;
    void recordSelection(const std::vector<int64_t>& rows);
    // The rows to select after a reload, from the rows selected before it: the rows whose paths
    // were recorded when the record matches the selection, else the old rows while they all still
    // exist, else none.
    std::vector<int64_t> selectionAfterReload(const std::vector<int64_t>& selectedRows) const;
    // The items of the selected rows in ascending order; with no selected rows, the row the table
    // reports as selected (-1 for none). The walk stops at the first row that does not exist;
    // nothing (not an empty list) when no item results.
    std::optional<std::vector<ItemRef>> selectedItems(std::vector<int64_t> selectedRows, int64_t selectedRow) const;

    // ---- what the list shows ----
    std::optional<SidebarMode> currentSidebarMode;
    const ScanSet* showingScanSet = nullptr;
    int64_t scanSetGeneration = 0;
    std::optional<std::string> currentBrowsePath;
    std::vector<std::string> browseBackStack;
    ShownList currentShownList() const;
    // Only a collection the user saved can be saved again: not a folder, the recents, or a list the
    // program made (its path begins with "/virtual/").
    bool isInSavableMode() const;
    // Makes the folder the one on show; with `history`, the previous folder goes onto the back
    // stack unless it is absent, the same folder, or already on top.
    void browseTo(const std::string& path, bool history);
    // The folder to go back to, taken off the stack; nothing when the stack is empty.
    std::optional<std::string> popBrowseBack();

private:
    // One slot per row, in row order; empty until the key is first sorted by.
    using SortValues = std::vector<std::optional<SortValue>>;

    // The row index is rebuilt on its first use after the rows changed, so a sort does not pay for it.
    void rebuildRows() { rowIndexValid_ = false; }
    void replaceRows(const std::function<void()>& change);

    std::shared_ptr<AudioMLItemsList> list_;
    LibraryListObserver* observer_ = nullptr;
    std::optional<SortDescriptor> sortDescriptor_;
    // Per key and direction ("name+", "bpm-"), each row's value, kept until the row changes and
    // moved with the rows.
    std::unordered_map<std::string, SortValues> sortValues_;
    // The rows the kept values stand for: code that edits the list's arrays directly leaves them
    // out of step, and the next sort then starts afresh.
    std::vector<const AudioMLItem*> keptRows_;
    // The row of each item of filteredAudioMLItems.
    mutable std::unordered_map<const AudioMLItem*, int64_t> rowIndex_;
    mutable bool rowIndexValid_ = false;
};

}  // namespace tl
