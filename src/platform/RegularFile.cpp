#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/Error.h"

namespace tl {
namespace fs = std::filesystem;

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset() {
    // A caller that must know whether the close worked (a writer) closes release()'s descriptor itself.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// What stands at the path in words, for anything but a regular file; empty for a regular file.
std::string kindReason(mode_t mode, bool throughLink) {
    const std::string link = throughLink ? "a link to " : "";
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return throughLink ? "it is a link to a folder" : "it is a folder";
    if (S_ISFIFO(mode)) return "it is " + link + "a named pipe, not a file";
    if (S_ISSOCK(mode)) return "it is " + link + "a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is " + link + "a device, not a file";
    return "it is not a file";
}

// The system's reason in the words the program's file errors use.
std::string errnoReason(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return "there is no such file";
    case EACCES:
    case EPERM: return "you don\u2019t have permission to access it";
    case ELOOP: return "its links lead round in a circle";
    case ENAMETOOLONG: return "its path is too long";
    default: {
        std::string text = std::strerror(error);
        if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return text;
    }
    }
}

FileDescriptor refuse(OpenFailure* failure, int error, std::string reason) {
    if (failure) *failure = {error, std::move(reason)};
    errno = error;
    return {};
}

}  // namespace

FileDescriptor openRegularFile(const fs::path& path, FileAccess access, OpenFailure* failure) {
    if (path.empty()) return refuse(failure, ENOENT, errnoReason(ENOENT));
    // The type first, without opening: opening some devices has effects of its own.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        const int error = errno;
        return refuse(failure, error, errnoReason(error));
    }
    if (!S_ISREG(before.st_mode)) {
        struct stat own {};
        const bool throughLink = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
        return refuse(failure, S_ISDIR(before.st_mode) ? EISDIR : EINVAL, kindReason(before.st_mode, throughLink));
    }
    // The path may have been swapped for something else since: the open must not wait either way,
    // and the descriptor's own type decides.
    const int flags = (access == FileAccess::readWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    FileDescriptor file(::open(path.c_str(), flags));
    if (!file) {
        const int error = errno;
        return refuse(failure, error, errnoReason(error));
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) {
        const int error = errno;
        return refuse(failure, error, errnoReason(error));
    }
    if (!S_ISREG(opened.st_mode))
        return refuse(failure, S_ISDIR(opened.st_mode) ? EISDIR : EINVAL, kindReason(opened.st_mode, false));
    // Reads of a regular file never wait anyway; the flag is cleared so that nothing downstream
    // ever sees EAGAIN.
    const int status = ::fcntl(file.get(), F_GETFL);
    if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        return refuse(failure, error, errnoReason(error));
    }
    return file;
}

FileDescriptor openRegularFileOrThrow(const fs::path& path, const std::string& action, FileAccess access) {
    OpenFailure failure;
    FileDescriptor file = openRegularFile(path, access, &failure);
    if (file) return file;
    // A missing file and a refused permission keep the sentences and codes every file error has.
    if (failure.error == ENOENT || failure.error == ENOTDIR) throw FileError::fromErrno(ENOENT, path.string(), action);
    if (failure.error == EACCES || failure.error == EPERM) throw FileError::fromErrno(failure.error, path.string(), action);
    throw FileError(FileError::readUnknown, path.string(),
                    "The file \u201C" + path.filename().string() + "\u201D couldn\u2019t be " + action + " because " +
                        failure.reason + ".");
}

}  // namespace tl
