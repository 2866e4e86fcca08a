#pragma once
// A file's modification time as one double of seconds since 1970, built the same way everywhere
// (whole seconds plus nanoseconds / 1e9), since freshness checks and cache keys compare it, or its
// shortest text, byte for byte. Any thread.
#include <ctime>
#include <filesystem>
#include <optional>

namespace tl {

// seconds + nanoseconds / 1e9, for a stamp already read (a stat's st_mtim).
double modificationSeconds(const std::timespec& stamp);

// The modification time of the file at `path` (symbolic links followed); nothing when it cannot
// be read.
std::optional<double> modificationSeconds(const std::filesystem::path& path);

}  // namespace tl
