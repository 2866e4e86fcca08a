#pragma once
// The hidden temporaries our writers fill before moving them into place, and the removal of those
// an interrupted run left behind. The rule every writer follows: the temporary has a hidden name
// of a shape listed here, and the process filling it holds an exclusive lock (flock) on it from
// the moment it is made until it is moved into place or removed. The kernel drops the lock when
// that process ends however it ends, so a temporary nobody holds is a leftover: removing it can
// never take a file from a live writer. Any thread.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tl {

// One temporary file or folder this process is filling, locked for as long as the object lives.
// Dropping it releases the lock and removes nothing: the writer moves the item into place or
// removes it itself.
class HeldTemporary {
public:
    enum class Kind { file, folder };

    HeldTemporary() = default;
    ~HeldTemporary();
    HeldTemporary(HeldTemporary&& other) noexcept;
    HeldTemporary& operator=(HeldTemporary&& other) noexcept;
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

    // Makes the item (it must not exist yet) with the mode less the process's mask, and locks it.
    // Before the folder's first temporary in this process, that folder's leftovers are removed.
    // 0, or the errno that stopped it (EEXIST when the name is taken).
    static int tryCreate(const std::filesystem::path& path, Kind kind, mode_t mode, HeldTemporary& into);
    // The same with mode 0666 for a file and 0777 for a folder; throws FileError (as a failed
    // save of the path).
    static HeldTemporary create(const std::filesystem::path& path, Kind kind);

    const std::filesystem::path& path() const { return path_; }
    // Open for reading and writing (a file) or reading (a folder); -1 when empty.
    int descriptor() const { return fd_; }
    bool holds() const { return fd_ >= 0; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// A fresh name for a temporary beside the target: "." + the target's name without extension +
// ".saving-" + 8 upper-case hexadecimal digits of a new UUID + "." + the extension (left out
// when the target has none). Creates nothing.
std::filesystem::path writerTemporaryBeside(const std::filesystem::path& target);

// True for every name shape our writers give their temporaries: the one above, the conversion's
// ".converting-<UUID>" folder, and the ".<name>.tmp-<6 letters or digits>" and
// ".<name>.compiling-<digits>-<digits>" of earlier versions.
bool isWriterTemporaryName(std::string_view name);

// Removes from the folder, and from its subfolders down to `depth` levels below it, every file
// or folder with a writer temporary's name that no process holds. Links are neither followed
// nor removed, and nothing else is touched. Returns how many items went. Never throws.
size_t removeAbandonedTemporaries(const std::filesystem::path& folder, int depth = 0);

// removeAbandonedTemporaries(folder) the first time this process is about to write into the
// folder; later calls for the same folder return at once.
void removeAbandonedTemporariesBeforeWriting(const std::filesystem::path& folder);

}  // namespace tl
