#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/Log.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDriveTrashName = "Tonalith Trash";

std::optional<struct stat> statOf(const fs::path& path, bool followLinks) {
    struct stat st {};
    const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    return st;
}

// QFile reports only a text; for the common causes it is the system's own text, which lets the
// error carry the code callers test for.
std::optional<int> errnoFromText(const QString& text) {
    static const int candidates[] = {ENOENT, EACCES, EPERM, EROFS, EEXIST, ENOTEMPTY, ENOSPC,
                                     EDQUOT, EXDEV,  EBUSY,  EIO,   ENAMETOOLONG, ENOTDIR, EISDIR};
    for (int err : candidates)
        if (text == QString::fromLocal8Bit(std::strerror(err))) return err;
    return std::nullopt;
}

FileError trashError(const fs::path& item, const QString& text) {
    if (auto err = errnoFromText(text)) return FileError::fromErrno(*err, item.string(), "moved to the Trash");
    return FileError(FileError::writeUnknown, item.string(),
                     "The file \u201C" + item.filename().string() + "\u201D couldn\u2019t be moved to the Trash (" +
                         text.toStdString() + ").");
}

// True when the drive holding the item has a per-user Trash of its own (the freedesktop
// $topdir/.Trash/$uid or $topdir/.Trash-$uid), so a failure to use it is a real failure and not
// the absence of a Trash.
bool driveHasTrash(const fs::path& top, dev_t device) {
    const std::string uid = std::to_string(::getuid());
    auto usable = [device](const fs::path& folder) {
        auto st = statOf(folder, false);
        return st && S_ISDIR(st->st_mode) && st->st_dev == device;
    };
    if (auto shared = statOf(top / ".Trash", false);
        shared && S_ISDIR(shared->st_mode) && (shared->st_mode & S_ISVTX) && usable(top / ".Trash" / uid))
        return true;
    return usable(top / (".Trash-" + uid));
}

fs::path numberedName(const fs::path& name, int number) {
    if (number == 1) return name;
    const std::string extension = name.extension().string() == "." ? "" : name.extension().string();
    const std::string stem = extension.empty() ? name.filename().string() : name.stem().string();
    return stem + " " + std::to_string(number) + extension;
}

// Moves the item into "Tonalith Trash" at the top of its drive, under a name not taken there.
// Returns the new place, or the errno of the failure.
std::variant<fs::path, int> moveToDriveTrash(const fs::path& item) {
    const fs::path folder = folders::mountHolding(item).path / kDriveTrashName;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    auto st = statOf(folder, false);
    if (!st) return errno;
    if (!S_ISDIR(st->st_mode)) return ENOTDIR;
    for (int number = 1; number < 10000; ++number) {
        const fs::path target = folder / numberedName(item.filename(), number);
        const int err = renameWithoutReplacing(item, target);
        if (err == 0) return target;
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

}  // namespace

int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;

    // The file system cannot rename without replacing: a hard link claims the name or fails.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return 0;
        const int unlinkErr = errno;
        ::unlink(to.c_str());
        return unlinkErr;
    }
    const int linkErr = errno;
    if (linkErr != EPERM && linkErr != ENOSYS && linkErr != EOPNOTSUPP) return linkErr;

    // Folders, and drives without hard links: look, then rename. A folder can only replace an
    // empty folder, so what this small window risks is slight.
    if (statOf(to, false)) return EEXIST;
    if (errno != ENOENT) return errno;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    return 0;
}

fs::path trashFile(const fs::path& given) {
    const fs::path item = folders::standardized(fs::absolute(given));
    const auto itemStat = statOf(item, false);
    if (!itemStat) throw FileError::fromErrno(errno, item.string(), "moved to the Trash");

    // QFile falls back to the current folder when it cannot make the home Trash, and would move
    // the item there: make sure the home Trash is a folder before asking.
    const fs::path dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    const fs::path homeTrash = dataHome / "Trash";
    if (!dataHome.empty() && makeFolders(dataHome)) ::mkdir(homeTrash.c_str(), 0700);
    const auto homeStat = statOf(homeTrash, true);
    if (dataHome.empty() || !homeStat || !S_ISDIR(homeStat->st_mode))
        throw FileError(FileError::writeUnknown, item.string(),
                        "The file \u201C" + item.filename().string() +
                            "\u201D couldn\u2019t be moved to the Trash because the Trash folder could not be made.");

    QFile file(QString::fromStdString(item.string()));
    if (file.moveToTrash()) {
        const fs::path placed = file.fileName().toStdString();
        return placed.empty() ? item : placed;
    }
    const QString failure = file.errorString();
    if (!statOf(item, false)) throw FileError::fromErrno(ENOENT, item.string(), "moved to the Trash");

    // QFile uses the drive's own Trash and otherwise the home Trash; the home Trash cannot take
    // an item from another drive, so an item away from it whose drive has no Trash of its own is
    // an item on a drive without a Trash.
    const bool awayFromHomeTrash = homeStat->st_dev != itemStat->st_dev;
    const fs::path top = folders::mountHolding(item).path;
    if (!awayFromHomeTrash || driveHasTrash(top, itemStat->st_dev)) throw trashError(item, failure);

    const FileError noTrash(FileError::writeUnknown, item.string(),
                            "The file \u201C" + item.filename().string() +
                                "\u201D couldn\u2019t be moved to the Trash because its drive has no Trash.");
    const auto moved = moveToDriveTrash(item);
    if (const auto* placed = std::get_if<fs::path>(&moved)) return *placed;
    const FileError second = FileError::fromErrno(std::get<int>(moved), item.string(), "moved");
    logLine("ShareTrash: " + item.filename().string() + " could not go to the Trash (" + noTrash.message() +
            ") nor to " + kDriveTrashName + " (" + second.message() + ")");
    throw noTrash;
}

}  // namespace tl
