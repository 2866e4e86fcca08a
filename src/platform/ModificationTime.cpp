#include "platform/ModificationTime.h"

#include <sys/stat.h>

namespace tl {

double modificationSeconds(const std::timespec& stamp) {
    return static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_nsec) / 1e9;
}

std::optional<double> modificationSeconds(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return modificationSeconds(info.st_mtim);
}

}  // namespace tl
