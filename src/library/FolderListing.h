#pragma once
// The sounds directly in one folder, as the Library list shows a folder: the entries come from a
// timed listing (a hung network folder gives up after the limit instead of holding the caller),
// hidden entries, folders and dangling links are dismissed before any content is read, files of
// another extension get a bounded content check (none on a network volume), files too small to be
// a sound are left out last, and the items come in the file manager's name order. Also the
// modification dates the live refresh compares. Blocking file access; any thread.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FSTimeout.h"
#include "library/AudioMLItem.h"

namespace tl::FolderListing {

using ItemRef = std::shared_ptr<AudioMLItem>;
using Date = AudioMLItem::Date;
// Standardized file path → modification date when last seen.
using SeenDates = std::map<std::string, Date>;

constexpr double timeLimit = 3.0;              // seconds the folder's entries may take to arrive
constexpr int localContentCheckBudget = 300;   // files of another extension examined per listing
constexpr int64_t smallestFileSize = 48;       // bytes; anything smaller is never listed

// Lower case, without the dot; taken in addition to the list's own accepted extensions.
const std::set<std::string>& fixedSoundExtensions();

// What a listing asks of the system; an empty member means the real one.
struct Environment {
    FSTimeout::Lister lister;
    double timeout = timeLimit;
    std::function<bool(const std::string& folder)> isLocalVolume;
    std::function<bool(const std::string& path)> isAudioFile;
    std::function<bool(const std::string& folder)> isPackage;
};

struct Result {
    enum class Outcome { listed, unlistable, package };
    Outcome outcome = Outcome::unlistable;
    std::vector<ItemRef> items;  // only for `listed`, possibly empty

    bool listed() const { return outcome == Outcome::listed; }
};

// Lists the folder; `acceptedExtensions` are the list's own (any case, without the dot).
Result listFolder(const std::string& folder, const std::vector<std::string>& acceptedExtensions,
                  const Environment& environment = {});

// "<folder's last component> is a package, not a folder of sounds".
std::string packageMessage(const std::string& folder);

// Stable sort by the file name in the file manager's order; an item without URL sorts as "".
void sortInFinderOrder(std::vector<ItemRef>& items);

// The file's modification date (links followed); the distant past when it cannot be read.
Date fileModificationDate(const std::filesystem::path& url);
// The standardized path of the item's file and its modification date now; nothing without URL.
std::optional<std::pair<std::string, Date>> seenDateEntry(const AudioMLItem& item);
// The seen dates of the items, in order (a later item of the same path wins).
SeenDates seenDates(const std::vector<ItemRef>& items);

// The form paths are compared in: "." and ".." resolved, no trailing separator.
std::string standardizedPath(const std::filesystem::path& path);

}  // namespace tl::FolderListing
