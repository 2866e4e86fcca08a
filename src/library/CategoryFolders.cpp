#include "library/CategoryFolders.h"

#include <mutex>
#include <set>
#include <string_view>

#include "library/AudioMLClassifer.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace fs = std::filesystem;

namespace tl {

namespace {

std::mutex& presenterLock() {
    static std::mutex lock;
    return lock;
}

CategoryFolderAlertPresenter& presenter() {
    static CategoryFolderAlertPresenter installed;
    return installed;
}

// The label's parts between the separators ": ".
std::vector<std::string> labelParts(const std::string& label) {
    constexpr std::string_view separator = ": ";
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = label.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(label.substr(start));
            return parts;
        }
        parts.push_back(label.substr(start, at - start));
        start = at + separator.size();
    }
}

bool isSafeFolderName(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

void showFailure(const fs::path& folder) {
    const std::string message = "Tonalith";
    const std::string informative = "Error creating folder:\n" + folder.string();
    CategoryFolderAlertPresenter show;
    {
        std::lock_guard guard(presenterLock());
        show = presenter();
    }
    if (!show) {
        log("CategoryFolders", informative);
        return;
    }
    // The alert is the interface's; a caller on another thread waits until it has been answered.
    syncOnMain([&] { show(message, informative); });
}

}  // namespace

void setCategoryFolderAlertPresenter(CategoryFolderAlertPresenter show) {
    std::lock_guard guard(presenterLock());
    presenter() = std::move(show);
}

std::vector<fs::path> categoryFolderPaths(const std::vector<std::string>& labels) {
    std::set<std::string> paths;  // ascending byte order of the UTF-8 text, each path once
    for (const std::string& label : labels) {
        const std::vector<std::string> parts = labelParts(label);
        bool safe = true;
        std::string joined;
        for (const std::string& part : parts) {
            safe = safe && isSafeFolderName(part);
            if (!joined.empty()) joined += '/';
            joined += part;
        }
        if (!safe) {
            log("CategoryFolders", "No folder for the category \"" + label + "\": not a folder name");
            continue;
        }
        paths.insert(joined);
    }
    return {paths.begin(), paths.end()};
}

void makeCategoryFolders(const std::optional<fs::path>& root) {
    if (!root) return;
    const auto labels = AudioMLClassifer::tonalithModelCategories();
    if (!labels || labels->empty()) return;
    makeCategoryFolders(root, *labels);
}

void makeCategoryFolders(const std::optional<fs::path>& root, const std::vector<std::string>& labels) {
    if (!root) return;
    for (const fs::path& relative : categoryFolderPaths(labels)) {
        const fs::path folder = *root / relative;
        std::error_code error;
        // Anything already standing under the name is the person's and stays as it is.
        if (fs::exists(folder, error)) continue;
        fs::create_directories(folder, error);
        if (error) showFailure(folder);
    }
}

}  // namespace tl
