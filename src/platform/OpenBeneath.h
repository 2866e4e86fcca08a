#pragma once
// Opening a file below a folder the program trusts without following any symbolic link on the
// way: each step below the folder is opened from the one before it with O_NOFOLLOW, so a link
// planted inside (a song package from someone else, a report folder) can never lead a read or a
// write to a file outside. Only the folder itself may be reached through links. Any thread.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tl {

struct BeneathOptions {
    int flags = 0;                 // O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, ...
    mode_t fileMode = 0600;        // for a file O_CREAT makes
    bool createFolders = false;    // make missing folders on the way, each 0700
    // The file and the folder holding it are the program's own private records: whatever group
    // and other permissions they carry are taken away.
    bool ownerOnly = false;
};

// A descriptor of folder/relative (relative names one or more steps below folder, without ".."
// and not absolute), or -1 with errno set: ELOOP or ENOTDIR where a step is a symbolic link,
// EINVAL for a relative path that would leave the folder, EISDIR/ENXIO for what is not a regular
// file. The caller closes it.
int openBeneath(const std::filesystem::path& folder, const std::filesystem::path& relative,
                const BeneathOptions& options = {});

// The bytes of folder/relative opened as openBeneath does, or nothing when it cannot be opened,
// is not a regular file or is larger than maxBytes.
std::optional<std::string> readWholeFileBeneath(const std::filesystem::path& folder,
                                                const std::filesystem::path& relative,
                                                uint64_t maxBytes = 256ull << 20);

// The whole of an open file from its start, or nothing when it is larger than maxBytes or a read fails.
std::optional<std::string> readWholeDescriptor(int fd, uint64_t maxBytes);

// Whether the entry is a regular file itself, not a symbolic link to one.
bool isPlainFile(const std::filesystem::path& path);

}  // namespace tl
