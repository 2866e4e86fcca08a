#include "library/BrowseBarState.h"

#include <filesystem>

namespace tl {

namespace {

std::string lastComponent(const std::string& path) {
    if (path == "/") return "/";
    const auto name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

}  // namespace

BrowseBarState BrowseBarState::make(const std::optional<std::string>& currentBrowsePath,
                                    const std::optional<std::string>& rootPath, bool backStackEmpty) {
    BrowseBarState state;
    state.backEnabled = !backStackEmpty;
    if (!currentBrowsePath) return state;

    const std::string& p = *currentBrowsePath;
    const std::string r = rootPath.value_or("/");
    const bool rootIsTop = r == "/";
    if (rootIsTop || p == r || p.rfind(r + "/", 0) == 0) {
        std::string running = r;
        state.items.push_back({lastComponent(r), running});
        const std::string below = p.size() > r.size() ? p.substr(r.size()) : std::string();
        size_t start = 0;
        while (start <= below.size()) {
            const size_t slash = below.find('/', start);
            const std::string name = below.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (!name.empty()) {
                // Below "/" the running path starts with two slashes, which the file system reads as one.
                running += "/" + name;
                state.items.push_back({name, running});
            }
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    } else {
        state.fullPath = p;
    }

    const std::string parent = std::filesystem::path(p).parent_path().string();
    state.upEnabled = !parent.empty() && parent != p && (rootIsTop || p != r);
    return state;
}

}  // namespace tl
