#include "platform/Resources.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include "SourceResources.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

std::mutex& overrideLock() {
    static std::mutex lock;
    return lock;
}

std::optional<fs::path>& overrideFolder() {
    static std::optional<fs::path> folder;
    return folder;
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::optional<fs::path> executableFolder() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error || executable.empty())
        return std::nullopt;
    return executable.parent_path();
}

}  // namespace

std::optional<fs::path> resourcesFolder() {
    {
        std::lock_guard guard(overrideLock());
        if (overrideFolder())
            return isFolder(*overrideFolder()) ? overrideFolder() : std::nullopt;
    }
    if (const char* named = std::getenv("TONALITH_RESOURCES"); named && *named && isFolder(named))
        return fs::path(named);
    if (auto folder = executableFolder()) {
        // The executable's own folder and up to three above it: an installed bin/ beside share/,
        // or a build tree's nested target folders below the source tree.
        fs::path at = *folder;
        for (int level = 0; level < 4 && !at.empty(); ++level, at = at.parent_path()) {
            for (const char* candidate : {"resources", "share/tonalith/resources"})
                if (isFolder(at / candidate))
                    return at / candidate;
            if (at.parent_path() == at)
                break;
        }
    }
#ifdef TONALITH_SOURCE_RESOURCES
    if (isFolder(TONALITH_SOURCE_RESOURCES))
        return fs::path(TONALITH_SOURCE_RESOURCES);
#endif
    return std::nullopt;
}

std::optional<fs::path> resourceURL(std::string_view name, std::string_view extension) {
    auto folder = resourcesFolder();
    if (!folder || name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string fileName(name);
    if (!extension.empty())
        fileName += "." + std::string(extension);
    std::error_code error;
    if (fs::exists(*folder / fileName, error))
        return *folder / fileName;
    for (fs::directory_iterator entry(*folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->is_directory(error) && fs::exists(entry->path() / fileName, error))
            return entry->path() / fileName;
    }
    return std::nullopt;
}

void setResourcesFolderForTesting(std::optional<fs::path> folder) {
    std::lock_guard guard(overrideLock());
    overrideFolder() = std::move(folder);
}

}  // namespace tl
