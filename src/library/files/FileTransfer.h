#pragma once
// Copies and moves of the user's files that never replace anything: the new item is made as a
// hidden sibling of the destination and claimed under its name with a rename that fails when the
// name is taken, also by a file that appeared after the caller looked. A move to another drive
// copies in full, checks the copy against the source byte for byte, and only then removes the
// source. Any thread; blocking.
#include <filesystem>
#include <functional>

namespace tl::FileTransfer {

// Test seams: the no-replace rename (to stand in for another drive), and a look at the finished
// copy before it is checked.
struct Seams {
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    std::function<void(const std::filesystem::path& copy)> afterCopy;
};

// Copies a file, link or folder (with its contents) to `to`, which must not exist. Keeps the
// permission bits, modification time and user extended attributes (tags, comment). Throws
// FileError; on failure nothing is left at `to` or beside it.
void copyItem(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves an item to `to`, which must not exist. Throws FileError; on failure the source is where
// it was and nothing new is left at the destination.
void moveItem(const std::filesystem::path& from, const std::filesystem::path& to, const Seams& seams = {});

// Same kind, same bytes, same link targets, same names throughout.
bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tl::FileTransfer
