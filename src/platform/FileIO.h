#pragma once
// Whole-file reads and the platform's atomic write: the bytes go to a hidden temporary sibling
// (named and held as every writer's temporary is, see WriterTemporaries.h), are flushed to disk,
// and the sibling is renamed over the target, so a reader sees the old file or the new one and
// never half of either. Any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tl {

// The file's bytes, or nothing when it cannot be read or is not a regular file (a pipe, socket
// or device is never opened). Refuses files larger than maxBytes.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, uint64_t maxBytes = 256ull << 20);

// Replaces (or creates) the file with these bytes atomically; throws FileError.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder and its missing parents; false when it cannot be made.
bool makeFolders(const std::filesystem::path& folder);

}  // namespace tl
