#include "foundation/MoveToApplications.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QStandardPaths>
#include <cstdlib>

#include "platform/Defaults.h"
#include "platform/Folders.h"

namespace tl {
namespace fs = std::filesystem;

int MoveToApplications::offerIfNeeded() {
    whyNoOffer();
    return noOffer;
}

MoveToApplications::NoOffer MoveToApplications::whyNoOffer() {
    if (std::getenv("TONALITH_TEST_HOOKS")) return NoOffer::testHooks;
    if (!reasonText()) return NoOffer::canStayWhereItIs;
    if (Defaults::standard().boolValue(declinedKey, false)) return NoOffer::declined;
    // A program run from Downloads or a read-only image would be offered a move here; Linux has
    // no Applications folder to move it into, and installing is the package manager's work.
    return NoOffer::noApplicationsFolder;
}

std::optional<std::string> MoveToApplications::reasonText(const fs::path& programPath,
                                                          const std::optional<fs::path>& downloadsFolder,
                                                          const std::vector<fs::path>& mountRoots,
                                                          const VolumeReader& volumeOf) {
    const std::string path = programPath.string();
    if (downloadsFolder && !downloadsFolder->empty()) {
        const std::string prefix = folders::standardized(*downloadsFolder).string() + "/";
        if (path.compare(0, prefix.size(), prefix) == 0) return "the Downloads folder";
    }
    for (const auto& root : mountRoots) {
        const std::string prefix = folders::standardized(root).string() + "/";
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        const auto volume = volumeOf(programPath);
        if (!volume || volume->rootFileSystem) return std::nullopt;
        if (volume->readOnly) return "the disk image";
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> MoveToApplications::reasonText() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    std::optional<fs::path> downloadsFolder;
    if (!downloads.isEmpty()) downloadsFolder = fs::path(downloads.toStdString());
    return reasonText(runningProgramFolder(), downloadsFolder, folders::mountRoots(), &volumeProperties);
}

std::optional<MoveToApplications::VolumeProperties> MoveToApplications::volumeProperties(const fs::path& path) {
    struct statvfs fileSystem {};
    struct stat here {};
    struct stat root {};
    if (::statvfs(path.c_str(), &fileSystem) != 0 || ::stat(path.c_str(), &here) != 0 || ::stat("/", &root) != 0)
        return std::nullopt;
    return VolumeProperties{(fileSystem.f_flag & ST_RDONLY) != 0, here.st_dev == root.st_dev};
}

fs::path MoveToApplications::runningProgramFolder() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : executable.parent_path();
}

}  // namespace tl
