#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/Error.h"
#include "platform/RegularFile.h"
#include "platform/WriterTemporaries.h"

namespace tl {
namespace fs = std::filesystem;

std::optional<std::string> readWholeFile(const fs::path& path, uint64_t maxBytes) {
    const FileDescriptor file = openRegularFile(path);
    if (!file) return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || static_cast<uint64_t>(st.st_size) > maxBytes) return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > maxBytes) return std::nullopt;
    }
    return bytes;
}

void writeFileAtomically(const fs::path& path, std::string_view bytes) {
    // The temporary is made with mode 0666 less the process's mask (applied by the system: the
    // mask itself is never read, since changing it even for a moment would change it for every
    // thread), and held until it has been renamed over the target.
    HeldTemporary temporary;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt)
        err = HeldTemporary::tryCreate(writerTemporaryBeside(path), HeldTemporary::Kind::file, 0666, temporary);
    if (err != 0) throw FileError::fromErrno(err, path.string(), "saved");
    const int fd = temporary.descriptor();
    auto fail = [&](int error) {
        ::unlink(temporary.path().c_str());
        throw FileError::fromErrno(error, path.string(), "saved");
    };
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += static_cast<size_t>(n);
    }
    // Keep the permissions of the file being replaced; a new file keeps the mode it was created with.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    if (::fsync(fd) != 0) fail(errno);
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) fail(errno);
}

bool makeFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

}  // namespace tl
