#pragma once
// The desktop's file manager, reached over the session bus (org.freedesktop.FileManager1): where
// the program offers to reveal a file or folder. Asks without waiting for an answer; without a
// session bus nothing happens. Main thread.
#include <filesystem>

namespace tl {

// Asks the file manager to open a window with `path` selected.
void showInFileManager(const std::filesystem::path& path);

}  // namespace tl
