#include "foundation/AgentPathPolicy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

#include "foundation/ProgramFolders.h"
#include "platform/Folders.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

bool existsFollowingLinks(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isSymbolicLink(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

fs::path absoluteStandardized(const fs::path& url) {
    fs::path path = url;
    if (path.is_relative()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        if (!ec) path = absolute;
    }
    return folders::standardized(path);
}

std::vector<std::string> pieces(const std::string& path) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start) result.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

bool isHiddenPiece(const std::string& piece) { return !piece.empty() && piece.front() == '.'; }

bool isApplicationPiece(std::string piece) {
    std::transform(piece.begin(), piece.end(), piece.begin(), [](unsigned char c) { return std::tolower(c); });
    return piece.size() >= 4 && piece.compare(piece.size() - 4, 4, ".app") == 0;
}

// The canonical form of `path` relative to the canonical root `root`: nothing when not within it.
std::optional<std::string> below(const std::string& path, const std::optional<std::string>& root) {
    if (!root) return std::nullopt;
    if (path == *root) return std::string();
    const std::string prefix = root->back() == '/' ? *root : *root + "/";
    if (path.rfind(prefix, 0) != 0) return std::nullopt;
    return path.substr(prefix.size());
}

bool within(const std::string& path, const fs::path& root) { return below(path, canonicalPath(root)).has_value(); }

// The hidden and application tests, over the pieces of `path`.
std::optional<std::string> pieceRefusal(const std::string& path) {
    const auto all = pieces(path);
    if (std::any_of(all.begin(), all.end(), isHiddenPiece)) return std::string("it is a hidden folder or file");
    if (std::any_of(all.begin(), all.end(), isApplicationPiece)) return std::string("it is inside an application");
    return std::nullopt;
}

std::string lastComponent(const fs::path& path) {
    const std::string text = path.string();
    if (text == "/") return text;
    return path.filename().string();
}

}  // namespace

std::optional<std::string> canonicalPath(const fs::path& url) {
    fs::path path = absoluteStandardized(url);
    std::deque<std::string> missing;
    while (!existsFollowingLinks(path)) {
        if (isSymbolicLink(path)) return std::nullopt;   // the link leads nowhere
        if (path == "/" || !path.has_filename()) return std::nullopt;
        missing.push_front(path.filename().string());
        path = path.parent_path();
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    fs::path result(resolved);
    for (const auto& component : missing) result /= component;
    return result.string();
}

std::optional<std::string> agentPathRefusal(const fs::path& url) {
    for (const auto& component : url) {
        if (component == "..") return std::string("it climbs out of a folder with \"..\"");
    }
    const auto canonical = canonicalPath(url);
    if (!canonical) return std::string("a link there leads nowhere");

    const fs::path home = folders::home();
    // The program's own places stay writable even where their own path is hidden (under test
    // hooks the QA folder lies in ~/.cache); what lies below them is still judged piece by piece.
    const fs::path programPlaces[] = {documentsBase() / "Tonalith", recordingsFolder(), home / "Library/Mobile Documents",
                                      home / "Library/CloudStorage"};
    for (const auto& place : programPlaces) {
        if (const auto rest = below(*canonical, canonicalPath(place))) return pieceRefusal(*rest);
    }
    if (auto refusal = pieceRefusal(*canonical)) return refusal;

    for (const char* library : {"Library", ".local", ".config", ".cache"}) {
        if (within(*canonical, home / library)) return std::string("it is in the Library folder");
    }

    std::vector<fs::path> roots{home};
    for (const auto& root : folders::mountRoots()) roots.push_back(root);
    roots.push_back(folders::temporary());
    roots.push_back("/tmp");
    for (const auto& root : roots) {
        if (within(*canonical, root)) return std::nullopt;
    }
    return std::string("it is outside your home folder and your drives");
}

std::optional<std::string> unreachableFolderMessage(const fs::path& url) {
    std::string raw = url.string();
    while (raw.size() > 1 && raw.back() == '/') raw.pop_back();
    const std::string name = lastComponent(fs::path(raw));

    const fs::path path = absoluteStandardized(url);
    if (::access(path.c_str(), R_OK) == 0) return std::nullopt;
    if (existsFollowingLinks(path)) {
        return "Tonalith isn't allowed to read " + name + " — allow it in the file's permissions (or the folder's)";
    }

    std::vector<fs::path> components(path.begin(), path.end());
    const size_t depth = components.size();
    std::string missing = components.back().string();
    components.pop_back();
    auto join = [&] {
        fs::path joined;
        for (const auto& c : components) joined /= c;
        return joined;
    };
    if (depth > 2) {
        while (!existsFollowingLinks(join())) {
            missing = components.back().string();
            components.pop_back();
            if (components.size() < 2) break;
        }
    }
    const fs::path ancestor = components.empty() ? fs::path("/") : join();

    // An item below a mount root whose drive folder is missing: the drive is not connected.
    for (const auto& rawRoot : folders::mountRoots()) {
        const fs::path root = folders::standardized(rawRoot);
        if (path == root || !folders::isWithin(path, root)) continue;
        if (folders::isWithin(ancestor, root) && ancestor != root) continue;   // the drive folder is there
        const std::string drive = (*path.lexically_relative(root).begin()).string();
        return name + " isn't there: the drive “" + drive + "” isn't connected — connect it (or reconnect the share) and try again";
    }

    if (components.size() + 1 == depth) {
        return name + " isn't in “" + lastComponent(ancestor) + "” any more — it was moved, renamed or put in the Trash";
    }
    return name + " isn't there: the folder “" + missing + "” in “" + lastComponent(ancestor) +
           "” is gone — moved, renamed, or on a drive that isn't connected";
}

}  // namespace tl
