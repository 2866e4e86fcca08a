#pragma once
// What the browse bar above the column browser shows for the folder on show: the path as items
// from the browser's root down (each with the folder it leads to), or the full path when the
// folder lies outside the root, and whether Back and Up can be used. Pure; any thread.
#include <optional>
#include <string>
#include <vector>

namespace tl {

struct BrowseBarState {
    struct PathItem {
        std::string name;
        std::string path;  // the folder a click on the item opens
        bool operator==(const PathItem&) const = default;
    };

    std::vector<PathItem> items;           // from the root down; empty when fullPath is used
    std::optional<std::string> fullPath;   // the folder outside the root, shown as one path
    bool upEnabled = false;
    bool backEnabled = false;

    // `rootPath` is the column browser's root, nothing without a column browser ("/" then).
    static BrowseBarState make(const std::optional<std::string>& currentBrowsePath,
                               const std::optional<std::string>& rootPath, bool backStackEmpty);
};

}  // namespace tl
