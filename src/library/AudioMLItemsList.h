#pragma once
// The Library's working list of sounds: every item in list order, the filtered view the browser
// list shows row by row, the selection to restore, the number of collected items and an
// unsaved-changes flag. The browser list owns one list at a time and also changes the fields
// directly; collection files are loaded into a new list and saved from one. Main thread only, no
// locking of its own.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "library/AudioMLItemSerialized.h"
#include "library/ItemPredicate.h"

namespace tl {

class AudioMLItem;

// A table's sort request: the column key and the direction.
struct SortDescriptor {
    std::optional<std::string> key;
    bool ascending = true;
};

// One item's value under a sort key: a number, or text (UTF-8) compared by code points.
using SortValue = std::variant<double, std::string>;

// The item's value under one of the table's keys, or nothing for a key the table does not know.
// Some keys place missing values last in both directions, so the value depends on the direction.
std::optional<SortValue> sortValue(const AudioMLItem& item, const std::string& key, bool ascending);
// The order of values of the same key; a number that is NaN sorts after every other.
bool sortValueLess(const SortValue& a, const SortValue& b);

class AudioMLItemsList {
public:
    using ItemRef = std::shared_ptr<AudioMLItem>;

    // The same item object stands in both arrays; items are told apart by identity.
    bool needsToSave = false;
    std::vector<ItemRef> audioMLItems;
    std::vector<ItemRef> filteredAudioMLItems;
    int64_t collectedCount = 0;  // never negative
    std::vector<int64_t> selectedIndexes;  // positions in filteredAudioMLItems

    int64_t filteredCount() const { return static_cast<int64_t>(filteredAudioMLItems.size()); }

    // Adds the item to the end of both arrays, shown whatever the filter in force; the collected
    // count is left alone. A null item is ignored.
    void append(const ItemRef& item);
    // Marks the list changed, lowers the collected count for a collected item (even one not in the
    // list), then drops the first occurrence of the same object from each array.
    void remove(const ItemRef& item);
    // Drops every item whose file's attributes cannot be read (gone, drive not connected, refused).
    void removeMissingFiles();
    // Of the given items, keeps the first of each exact path and removes every later one.
    void removeDuplicates(const std::vector<ItemRef>& items);
    // The filtered view becomes the items of the list, in list order, for which the test holds.
    void filter(const ItemPredicate& predicate);
    // Sorts the filtered view stably by one of the table's keys; with applyToAll (a caller sets it
    // only while no filter is in force) the whole list then takes the filtered view's order.
    void sort(const SortDescriptor& descriptor, bool applyToAll);
    // The same sort with the values taken from `value`, which answers for a row's position before
    // the sort (from a cache of them, say); a null pointer from it means the key is unknown and
    // leaves the order as it is. `moved`, when given, receives each new row's old position, or
    // is emptied when nothing moved.
    using SortValueLookup = std::function<const SortValue*(size_t row)>;
    void sort(const SortDescriptor& descriptor, bool applyToAll, const SortValueLookup& value,
              std::vector<uint32_t>* moved = nullptr);

    // ---- collection files ----
    // The file an operation on `url` reads or writes: the name with the collection extension.
    static std::filesystem::path collectionFileURL(const std::filesystem::path& url);
    // A new list from the collection file, or nothing when it cannot be read or decoded.
    static std::shared_ptr<AudioMLItemsList> loadCollectionWithUrl(const std::filesystem::path& url);
    // Writes the items (those with a URL) and the selection as given; true when written.
    static bool saveCollectionWithUrl(const std::filesystem::path& url, const std::vector<ItemRef>& audioMLItems,
                                      const std::vector<int64_t>& selectedIndexes);
    // Adds the items to the end of an existing collection file; false when there are none, the file
    // cannot be loaded, or the save fails.
    static bool appendItems(const std::vector<AudioMLItemSerialized>& items,
                            const std::filesystem::path& toCollectionAt);
};

}  // namespace tl
