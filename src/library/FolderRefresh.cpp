#include "library/FolderRefresh.h"

#include <map>

namespace tl::FolderRefresh {

namespace fs = std::filesystem;
using FolderListing::standardizedPath;

Plan plan(const std::string& folder, const std::vector<ItemRef>& members, const std::vector<ItemRef>& listed,
          const SeenDates& seen, const ModificationDate& modificationDate) {
    const std::string folderPath = standardizedPath(folder);

    std::map<std::string, ItemRef> listedByPath;
    std::vector<std::string> listedOrder;
    for (const auto& item : listed) {
        if (!item || !item->url) continue;
        const std::string path = standardizedPath(*item->url);
        if (!listedByPath.count(path)) listedOrder.push_back(path);
        listedByPath[path] = item;  // a later duplicate replaces an earlier one
    }

    std::set<std::string> present;
    Plan result;
    for (const auto& member : members) {
        if (!member || !member->url) continue;
        const std::string path = standardizedPath(*member->url);
        if (fs::path(path).parent_path().string() != folderPath || !present.insert(path).second) continue;
        const auto found = listedByPath.find(path);
        if (found == listedByPath.end()) {
            result.removed.push_back(member);
            continue;
        }
        const auto seenDate = seen.find(path);
        if (seenDate == seen.end() || seenDate->second != modificationDate(*member->url)) {
            result.removed.push_back(member);
            result.added.push_back(found->second);
        }
    }
    for (const auto& path : listedOrder)
        if (!present.count(path)) result.added.push_back(listedByPath[path]);
    return result;
}

void apply(const Plan& plan, AudioMLItemsList& list, SeenDates& seen, const ModificationDate& modificationDate) {
    list.needsToSave = true;
    for (const auto& member : plan.removed) list.remove(member);
    for (const auto& item : plan.added) list.append(item);

    std::set<std::string> addedPaths;
    for (const auto& item : plan.added) {
        const std::string path = standardizedPath(*item->url);
        seen[path] = modificationDate(*item->url);
        addedPaths.insert(path);
    }
    for (const auto& member : plan.removed) {
        const std::string path = standardizedPath(*member->url);
        if (!addedPaths.count(path)) seen.erase(path);
    }
}

std::set<std::string> pathsOfRows(const AudioMLItemsList& list, const std::vector<int64_t>& rows) {
    std::set<std::string> paths;
    for (const int64_t row : rows) {
        if (row < 0 || row >= list.filteredCount()) continue;
        const auto& item = list.filteredAudioMLItems[static_cast<size_t>(row)];
        if (item && item->url) paths.insert(standardizedPath(*item->url));
    }
    return paths;
}

std::vector<int64_t> rowsOfPaths(const AudioMLItemsList& list, const std::set<std::string>& paths) {
    std::vector<int64_t> rows;
    for (int64_t row = 0; row < list.filteredCount(); ++row) {
        const auto& item = list.filteredAudioMLItems[static_cast<size_t>(row)];
        if (item && item->url && paths.count(standardizedPath(*item->url))) rows.push_back(row);
    }
    return rows;
}

}  // namespace tl::FolderRefresh
