#include "platform/WriterTemporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Error.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSavingMark = ".saving-";
constexpr std::string_view kConvertingPrefix = ".converting-";
constexpr std::string_view kOldAtomicMark = ".tmp-";
constexpr std::string_view kOldCompilingMark = ".compiling-";

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <typename Test>
bool allOf(std::string_view text, Test test) {
    return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

// "." + name + mark + rest, where the mark is the last one in the name; the rest, or nothing.
std::optional<std::string_view> afterLastMark(std::string_view name, std::string_view mark) {
    if (name.size() < 2 || name.front() != '.') return std::nullopt;
    const size_t at = name.rfind(mark);
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    return name.substr(at + mark.size());
}

bool isSavingName(std::string_view name) {
    const auto rest = afterLastMark(name, kSavingMark);
    if (!rest || rest->size() < 8 || !allOf(rest->substr(0, 8), isUpperHex)) return false;
    const std::string_view extension = rest->substr(8);
    return extension.empty() || (extension.front() == '.' && extension.find('.', 1) == std::string_view::npos);
}

bool isConvertingName(std::string_view name) {
    if (name.substr(0, kConvertingPrefix.size()) != kConvertingPrefix) return false;
    const std::string_view uuid = name.substr(kConvertingPrefix.size());
    if (uuid.size() != 36) return false;
    for (size_t i = 0; i < uuid.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? uuid[i] != '-' : !isUpperHex(uuid[i])) return false;
    }
    return true;
}

bool isOldAtomicName(std::string_view name) {
    const auto rest = afterLastMark(name, kOldAtomicMark);
    return rest && rest->size() == 6 && allOf(*rest, isLetterOrDigit);
}

bool isOldCompilingName(std::string_view name) {
    const auto rest = afterLastMark(name, kOldCompilingMark);
    if (!rest) return false;
    const size_t dash = rest->find('-');
    return dash != std::string_view::npos && allOf(rest->substr(0, dash), isDigit) &&
           allOf(rest->substr(dash + 1), isDigit);
}

bool sameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A copied folder keeps its original's modes, read-only folders (a sample pack from a disc)
// included, whose entries cannot be removed until the folder may be written again.
bool removeFolderTree(const fs::path& folder) {
    std::error_code ec;
    if (fs::remove_all(folder, ec) != static_cast<std::uintmax_t>(-1) && !ec) return true;
    ec.clear();
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    ec.clear();
    fs::remove_all(folder, ec);
    return !ec;
}

// Removes the item when it is a plain file or folder that nobody holds. The lock is taken on the
// item itself and kept until it is gone, so a writer can never start filling it meanwhile.
bool removeIfAbandoned(const fs::path& path) {
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0) return false;
    const bool folder = S_ISDIR(found.st_mode);
    if (!folder && !S_ISREG(found.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    bool removed = false;
    // Any failure to lock (held, or a file system without locks) leaves the item alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &now) == 0 && sameItem(held, now)) {
            removed = folder ? removeFolderTree(path) : ::unlink(path.c_str()) == 0;
        }
    }
    ::close(fd);
    return removed;
}

}  // namespace

HeldTemporary::~HeldTemporary() {
    if (fd_ >= 0) ::close(fd_);
}

HeldTemporary::HeldTemporary(HeldTemporary&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.fd_ = -1;
}

HeldTemporary& HeldTemporary::operator=(HeldTemporary&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int HeldTemporary::tryCreate(const fs::path& path, Kind kind, mode_t mode, HeldTemporary& into) {
    removeAbandonedTemporariesBeforeWriting(path.has_parent_path() ? path.parent_path() : fs::path("."));
    // Another process's sweep can open the new item in the instant before the lock below and
    // remove it; the item is then made again under the same name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd;
        if (kind == Kind::file) {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0) return errno;
        } else {
            if (::mkdir(path.c_str(), mode) != 0) return errno;
            fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                const int err = errno;
                ::rmdir(path.c_str());
                return err;
            }
        }
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        // A file system without locks still takes the write; its temporaries are simply never
        // judged abandoned, since a sweep cannot lock them either.
        struct stat st {};
        if (locked != 0 || (::fstat(fd, &st) == 0 && st.st_nlink > 0)) {
            into = HeldTemporary();
            into.path_ = path;
            into.fd_ = fd;
            return 0;
        }
        ::close(fd);
    }
    return EAGAIN;
}

HeldTemporary HeldTemporary::create(const fs::path& path, Kind kind) {
    const mode_t mode = kind == Kind::folder ? 0777 : 0666;
    HeldTemporary held;
    if (const int err = tryCreate(path, kind, mode, held); err != 0) throw FileError::fromErrno(err, path.string(), "saved");
    return held;
}

fs::path writerTemporaryBeside(const fs::path& target) {
    const std::string name = target.filename().string();
    const std::string extension = fs::path(name).extension().string();
    const bool hasExtension = extension.size() > 1;
    const std::string base = hasExtension ? fs::path(name).stem().string() : name;
    const std::string random = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8).toStdString();
    return target.parent_path() / ("." + base + std::string(kSavingMark) + random + (hasExtension ? extension : ""));
}

bool isWriterTemporaryName(std::string_view name) {
    return isSavingName(name) || isConvertingName(name) || isOldAtomicName(name) || isOldCompilingName(name);
}

size_t removeAbandonedTemporaries(const fs::path& folder, int depth) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    size_t removed = 0;
    for (const std::string& name : names) {
        const fs::path item = folder / name;
        if (isWriterTemporaryName(name)) {
            removed += removeIfAbandoned(item) ? 1 : 0;
            continue;
        }
        struct stat st {};
        if (depth > 0 && ::lstat(item.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            removed += removeAbandonedTemporaries(item, depth - 1);
    }
    return removed;
}

void removeAbandonedTemporariesBeforeWriting(const fs::path& folder) {
    // Never destroyed: writes still happen in exit handlers (the settings' last save).
    struct Swept {
        std::mutex lock;
        std::unordered_set<std::string> folders;
    };
    static Swept* const state = new Swept;
    auto& swept = state->folders;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        // A process that writes into very many folders forgets them now and then: a second
        // sweep of a folder costs one listing, a set without bound costs memory forever.
        if (swept.size() >= 4096) swept.clear();
        if (!swept.insert(folder.lexically_normal().string()).second) return;
    }
    removeAbandonedTemporaries(folder);
}

}  // namespace tl
