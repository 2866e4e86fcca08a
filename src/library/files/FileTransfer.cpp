#include "library/files/FileTransfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/SafeWrite.h"
#include "platform/Error.h"
#include "platform/ExtendedAttributes.h"
#include "platform/RegularFile.h"
#include "platform/Trash.h"
#include "platform/WriterTemporaries.h"

namespace tl::FileTransfer {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int err, const fs::path& path, const char* action) {
    throw FileError::fromErrno(err, path.string(), action);
}

// `made`: `to` is the held, empty temporary made for the copy; otherwise it is created here.
void copyFileData(const fs::path& from, const fs::path& to, const struct stat& st, bool made) {
    const FileDescriptor in = openRegularFileOrThrow(from, "copied");
    FileDescriptor out(made ? ::open(to.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)
                            : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out) fail(errno, to, "copied");
    bool plainCopy = false;
    for (;;) {
        ssize_t n;
        if (!plainCopy) {
            n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                plainCopy = true;
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = ::read(in.get(), buffer, sizeof buffer);
            for (ssize_t written = 0; n > 0 && written < n;) {
                const ssize_t w = ::write(out.get(), buffer + written, static_cast<size_t>(n - written));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    fail(errno, to, "copied");
                }
                written += w;
            }
        }
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, from, "copied");
        }
    }
    ::fchmod(out.get(), st.st_mode & 07777);
    // The user attributes (tags, comment) go along.
    ExtendedAttributes::copyUserAttributes(in.get(), out.get());
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    if (::fsync(out.get()) != 0) fail(errno, to, "copied");
    if (::close(out.release()) != 0) fail(errno, to, "copied");
}

// Makes `to` as a copy of `from`; every item is created exclusively, except a top item that was
// `made` already (the held temporary of the copy, of the same kind as `from`).
void copyTree(const fs::path& from, const fs::path& to, bool made = false) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) fail(errno, from, "copied");
    if (S_ISREG(st.st_mode)) return copyFileData(from, to, st, made);
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(from, ec);
        if (ec) fail(ec.value(), from, "copied");
        if (::symlink(target.c_str(), to.c_str()) != 0) fail(errno, to, "copied");
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A pipe, socket or device is not copied; the routine's refusal says which it is.
        openRegularFileOrThrow(from, "copied");
        fail(ENOTSUP, from, "copied");  // it became a file just now: not copied on a stale look
    }
    if (!made && ::mkdir(to.c_str(), 0700) != 0) fail(errno, to, "copied");
    DIR* dir = ::opendir(from.c_str());
    if (!dir) fail(errno, from, "copied");
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) copyTree(from / name, to / name);
    ::chmod(to.c_str(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    const FileDescriptor fa = openRegularFile(a), fb = openRegularFile(b);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        const ssize_t na = ::read(fa.get(), ba.data(), ba.size());
        if (na < 0) return false;
        size_t filled = 0;
        while (filled < static_cast<size_t>(na)) {
            const ssize_t nb = ::read(fb.get(), bb.data() + filled, static_cast<size_t>(na) - filled);
            if (nb <= 0) return false;
            filled += static_cast<size_t>(nb);
        }
        if (std::memcmp(ba.data(), bb.data(), filled) != 0) return false;
        if (na == 0) {
            char extra;
            return ::read(fb.get(), &extra, 1) == 0;
        }
    }
}

// A complete copy under a hidden name beside the destination. A file or folder is held by this
// process until the copy has claimed the destination's name, so no other run's sweep takes it
// for a leftover; a link is made in one step and needs no hold.
struct CopyBeside {
    fs::path temporary;
    HeldTemporary held;
};

CopyBeside copyBeside(const fs::path& from, const fs::path& to, const Seams& seams) {
    CopyBeside copy;
    copy.temporary = savingTemporaryURL(to);
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) fail(errno, from, "copied");
    const bool holdable = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
    if (holdable) {
        const auto kind = S_ISDIR(st.st_mode) ? HeldTemporary::Kind::folder : HeldTemporary::Kind::file;
        const mode_t mode = kind == HeldTemporary::Kind::folder ? 0700 : 0600;  // the original's mode comes last
        if (const int err = HeldTemporary::tryCreate(copy.temporary, kind, mode, copy.held); err != 0)
            fail(err, copy.temporary, "copied");
    }
    try {
        copyTree(from, copy.temporary, holdable);
    } catch (...) {
        removeQuietly(copy.temporary);
        throw;
    }
    if (seams.afterCopy) seams.afterCopy(copy.temporary);
    return copy;
}

void claim(const fs::path& temporary, const fs::path& to, const char* action) {
    if (const int err = renameWithoutReplacing(temporary, to); err != 0) {
        removeQuietly(temporary);
        fail(err, to, action);
    }
}

}  // namespace

bool sameContent(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
    if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return false;
    if (S_ISREG(sa.st_mode)) return sa.st_size == sb.st_size && sameBytes(a, b);
    if (S_ISLNK(sa.st_mode)) {
        std::error_code ea, eb;
        return fs::read_symlink(a, ea) == fs::read_symlink(b, eb) && !ea && !eb;
    }
    if (!S_ISDIR(sa.st_mode)) return false;
    auto names = [](const fs::path& folder) {
        std::vector<std::string> out;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") out.push_back(name);
            }
            ::closedir(dir);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto na = names(a);
    if (na != names(b)) return false;
    for (const auto& name : na)
        if (!sameContent(a / name, b / name)) return false;
    return true;
}

void copyItem(const fs::path& from, const fs::path& to) { claim(copyBeside(from, to, {}).temporary, to, "copied"); }

void moveItem(const fs::path& from, const fs::path& to, const Seams& seams) {
    const int err = seams.rename ? seams.rename(from, to) : renameWithoutReplacing(from, to);
    if (err == 0) return;
    if (err != EXDEV) fail(err, from, "moved");

    // Another drive: the source goes only once a complete copy stands under the new name.
    const CopyBeside copy = copyBeside(from, to, seams);
    const fs::path& temporary = copy.temporary;
    if (!sameContent(from, temporary)) {
        removeQuietly(temporary);
        throw FileError(FileError::writeUnknown, from.string(),
                        "The file \u201C" + from.filename().string() +
                            "\u201D couldn\u2019t be moved because its copy did not match the original.");
    }
    claim(temporary, to, "moved");
    std::error_code ec;
    struct stat st {};
    const bool isFolder = ::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!isFolder) {
        if (::unlink(from.c_str()) != 0) {
            const int unlinkErr = errno;
            // The original stays, so the copy goes again: the move did not happen.
            ::unlink(to.c_str());
            fail(unlinkErr, from, "moved");
        }
        return;
    }
    fs::remove_all(from, ec);
    // A folder only partly removed keeps what is left of it; the complete copy stands at `to`.
    if (ec) fail(ec.value(), from, "moved");
}

}  // namespace tl::FileTransfer
