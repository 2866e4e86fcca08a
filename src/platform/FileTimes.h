#pragma once
// File modification times as the program keys caches and freshness stamps on them: one double of
// seconds since 1970, built as whole seconds + nanoseconds / 1e9 everywhere, so that two readings
// of an unchanged file give the same double and, written with pointedNumberText, the same bytes.
// Any thread.
#include <filesystem>
#include <optional>

namespace tl {

// The file's (or folder's) last modification in seconds since 1970, following symbolic links;
// nothing when its attributes cannot be read.
std::optional<double> modificationSeconds(const std::filesystem::path& path);

}  // namespace tl
