#include "platform/FileTimes.h"

#include <sys/stat.h>

namespace tl {

std::optional<double> modificationSeconds(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

}  // namespace tl
