#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "platform/Error.h"
#include "platform/RegularFile.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

// Creates a new file named `prefix` + six random characters in `folder`, with mode 0666 less the
// process's mask (applied by the system: the mask itself is never read, since changing it even
// for a moment would change it for every thread). Returns the descriptor, or -1 with errno set.
int createTemporarySibling(const fs::path& folder, const std::string& prefix, std::string& name) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, 'x');
        for (char& c : suffix) c = letters[random() % (sizeof letters - 1)];
        name = (folder / (prefix + suffix)).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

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
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string pattern;
    const int fd = createTemporarySibling(folder, "." + path.filename().string() + ".tmp-", pattern);
    if (fd < 0) throw FileError::fromErrno(errno, path.string(), "saved");
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(pattern.c_str());
        throw FileError::fromErrno(err, path.string(), "saved");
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
    // Keep the permissions of the file being replaced; a new file keeps the mode it was created
    // with, 0666 less the process's mask.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(pattern.c_str());
        throw FileError::fromErrno(err, path.string(), "saved");
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(pattern.c_str());
        throw FileError::fromErrno(err, path.string(), "saved");
    }
}

bool makeFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

}  // namespace tl
