#include "platform/OpenBeneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace fs = std::filesystem;

namespace tl {
namespace {

// The steps of a relative path; none when it is absolute, empty, or climbs with "..".
std::optional<std::vector<std::string>> stepsOf(const fs::path& relative) {
    if (relative.empty() || relative.is_absolute()) return std::nullopt;
    std::vector<std::string> steps;
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") return std::nullopt;
        steps.push_back(name);
    }
    if (steps.empty()) return std::nullopt;
    return steps;
}

void closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

void removeGroupAndOtherAccess(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
        (void)::fchmod(fd, info.st_mode & 07700);
}

}  // namespace

int openBeneath(const fs::path& folder, const fs::path& relative, const BeneathOptions& options) {
    const auto steps = stepsOf(relative);
    if (!steps) {
        errno = EINVAL;
        return -1;
    }
    if (options.createFolders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            // The folder itself is made the ordinary way; only the steps below it are guarded.
            fs::path made;
            for (const auto& part : folder) {
                made /= part;
                if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return -1;
            }
        }
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    for (size_t i = 0; i + 1 < steps->size(); ++i) {
        const char* name = (*steps)[i].c_str();
        int next = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && options.createFolders) {
            if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) {
                closeKeepingErrno(dir);
                return -1;
            }
            next = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        closeKeepingErrno(dir);
        if (next < 0) return -1;
        dir = next;
    }
    // O_NONBLOCK so that a FIFO planted under the name cannot hold the caller up; it is refused below.
    const int fd = ::openat(dir, steps->back().c_str(), options.flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                            options.fileMode);
    if (fd >= 0 && options.ownerOnly) removeGroupAndOtherAccess(dir);
    closeKeepingErrno(dir);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folderThere = S_ISDIR(info.st_mode);
        ::close(fd);
        errno = folderThere ? EISDIR : ENXIO;
        return -1;
    }
    if (options.ownerOnly) removeGroupAndOtherAccess(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> readWholeDescriptor(int fd, uint64_t maxBytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) > maxBytes) return std::nullopt;
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the file shrank meanwhile
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::optional<std::string> readWholeFileBeneath(const fs::path& folder, const fs::path& relative, uint64_t maxBytes) {
    const int fd = openBeneath(folder, relative, {O_RDONLY});
    if (fd < 0) return std::nullopt;
    auto bytes = readWholeDescriptor(fd, maxBytes);
    ::close(fd);
    return bytes;
}

bool isPlainFile(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace tl
