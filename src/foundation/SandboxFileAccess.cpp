#include "foundation/SandboxFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "foundation/ProgramFolders.h"
#include "platform/Defaults.h"
#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

FolderChooser& chooserSlot() {
    static FolderChooser chooser;
    return chooser;
}

bool existsButUnreadable(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    // The effective identity decides, as it does for the reads that follow.
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0;
}

// udev writes characters outside a safe set in link names as \xHH.
std::string decodeLinkName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

std::vector<fs::path> mountPointPaths() {
    std::vector<fs::path> paths;
    for (const auto& mount : folders::mounts()) paths.push_back(mount.path);
    return paths;
}

}  // namespace

// ---- bookmarks ----

FolderBookmark FolderBookmark::make(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) throw FileError::fromErrno(errno, folder.string(), "opened");
    return FolderBookmark{SandboxFileAccess::pathKey(folder), static_cast<uint64_t>(status.st_dev),
                          static_cast<uint64_t>(status.st_ino)};
}

std::vector<uint8_t> FolderBookmark::data() const {
    const nlohmann::json json = {{"bookmark", 1}, {"path", path}, {"device", device}, {"inode", inode}};
    const std::string text = writeJson(json);
    return {text.begin(), text.end()};
}

FolderBookmark FolderBookmark::fromData(const std::vector<uint8_t>& data) {
    const auto json = parseJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // Every field is checked for its type first: the settings file may hold anything.
    if (!json || !json->is_object() || !json->contains("bookmark") || (*json)["bookmark"] != 1 ||
        !json->contains("path") || !(*json)["path"].is_string() || !json->contains("device") || !(*json)["device"].is_number_unsigned() ||
        !json->contains("inode") || !(*json)["inode"].is_number_unsigned())
        throw Error("The stored bookmark data isn\u2019t in the correct format.");
    return FolderBookmark{(*json)["path"].get<std::string>(), (*json)["device"].get<uint64_t>(),
                          (*json)["inode"].get<uint64_t>()};
}

FolderBookmark::Resolution FolderBookmark::resolve() const { return resolve(folders::mountRoots(), mountPointPaths()); }

FolderBookmark::Resolution FolderBookmark::resolve(const std::vector<fs::path>& mountRoots,
                                                   const std::vector<fs::path>& mountPoints) const {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        // A drive mounted again may come back under another device number; the folder is the
        // same, and a fresh bookmark records the new numbers.
        const bool same = status.st_dev == device && status.st_ino == inode;
        return same ? Resolution::current : Resolution::stale;
    }
    const int err = errno;
    if (err == ENOENT && !isOnMountedVolume(path, mountRoots, mountPoints)) return Resolution::driveAway;
    throw FileError::fromErrno(err, path, "opened");
}

// ---- the access object ----

struct SandboxFileAccess::Object {
    Defaults* userDefault = nullptr;
    std::optional<fs::path> folderPath;
};

SandboxFileAccess::SandboxFileAccess(std::optional<fs::path> folderPath) : object_(std::make_shared<Object>()) {
    object_->userDefault = &Defaults::standard();
    object_->folderPath = std::move(folderPath);
}

Defaults& SandboxFileAccess::userDefault() const { return *object_->userDefault; }

std::optional<fs::path> SandboxFileAccess::folderPath() const { return object_->folderPath; }

void SandboxFileAccess::setFolderPath(std::optional<fs::path> folder) { object_->folderPath = std::move(folder); }

std::string SandboxFileAccess::pathKey(const fs::path& folder) {
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::optional<std::string> SandboxFileAccess::key() const {
    if (!object_->folderPath || object_->folderPath->empty()) return std::nullopt;
    return pathKey(*object_->folderPath);
}

std::map<std::string, SandboxFileAccess>& SandboxFileAccess::accessedFolders() {
    static std::map<std::string, SandboxFileAccess> table;
    return table;
}

bool SandboxFileAccess::setAccess() {
    const auto path = key();
    if (!path) return false;
    if (accessedFolders().count(*path)) return true;
    try {
        userDefault().setData(*path, FolderBookmark::make(*path).data());
        return true;
    } catch (const Error& error) {
        printLine("Sandbox error: cannot set bookmark access " + error.message());
        clearAccess();
        return false;
    }
}

void SandboxFileAccess::clearAccess() {
    const auto path = key();
    if (!path) return;
    userDefault().remove(*path);
    accessedFolders().erase(*path);
}

bool SandboxFileAccess::startAccess() {
    const auto path = key();
    if (!path) return false;
    if (accessedFolders().count(*path)) return true;
    const auto data = userDefault().dataValue(*path);
    if (!data) return true;
    try {
        switch (FolderBookmark::fromData(*data).resolve()) {
        case FolderBookmark::Resolution::stale:
            setAccess();
            return true;
        case FolderBookmark::Resolution::driveAway:
            // Not a failure: the folder comes back with its drive, so its bookmark stays.
            return true;
        case FolderBookmark::Resolution::current:
            accessedFolders().insert_or_assign(*path, *this);
            return true;
        }
    } catch (const Error& error) {
        printLine("Sandbox error: bookmark access failed " + error.message());
        clearAccess();
    }
    return true;
}

bool SandboxFileAccess::startAccessWithUI() { return startAccessWithUIWithWindowForSheet(nullptr); }

bool SandboxFileAccess::startAccessWithUIWithWindowForSheet(void* windowForSheet) {
    bool result = startAccess();
    const auto folder = folderPath();
    if (folder && !folder->empty() && existsButUnreadable(*folder)) {
        setAccesWithOpenPanelForURL(*folder, windowForSheet);
        result = startAccess();
    }
    return result;
}

FolderPanelRequest SandboxFileAccess::openPanelRequest(const std::optional<fs::path>& folder, void* windowForSheet) {
    FolderPanelRequest request;
    request.prompt = "Select";
    request.windowForSheet = windowForSheet;
    if (folder && !folder->empty()) {
        const std::string path = pathKey(*folder);
        request.startFolder = fs::path(path);
        if (path == "/") {
            if (const auto name = volumeName("/")) request.message = "Please select \"" + *name + "\" to allow access";
            return request;
        }
        request.message = "Please select the folder \"" + fs::path(path).filename().string() + "\" to allow access";
        return request;
    }
    request.message = "Please select folders to allow access";
    request.allowsMultipleSelection = true;
    return request;
}

void SandboxFileAccess::setFolderChooser(FolderChooser chooser) { chooserSlot() = std::move(chooser); }

void SandboxFileAccess::setAccesWithOpenPanelForURL(const std::optional<fs::path>& folder, void* windowForSheet) {
    const FolderChooser chooser = chooserSlot();
    if (!chooser) return;   // no interface in this process: as a panel closed without a choice
    SandboxFileAccess self = *this;
    const bool sheet = windowForSheet != nullptr;
    chooser(openPanelRequest(folder, windowForSheet), [self, sheet](const std::vector<fs::path>& chosen, bool accepted) mutable {
        // A sheet hands over what it holds however it ended; a modal panel only when accepted.
        if (!sheet && !accepted) return;
        for (const auto& url : chosen) {
            self.setFolderPath(url);
            self.setAccess();
        }
    });
}

std::optional<std::string> SandboxFileAccess::volumeName(const fs::path& path) {
    const auto mount = folders::mountHolding(path);
    if (mount.source.empty()) return std::nullopt;
    if (const auto label = volumeLabel(mount.source, "/dev/disk/by-label")) return label;
    return mount.source;
}

std::optional<std::string> SandboxFileAccess::volumeLabel(const std::string& device, const fs::path& byLabelFolder) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(device, ec);
    if (ec) return std::nullopt;
    for (fs::directory_iterator it(byLabelFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        const fs::path resolved = fs::canonical(it->path(), linkError);
        if (!linkError && resolved == target) return decodeLinkName(it->path().filename().string());
    }
    return std::nullopt;
}

}  // namespace tl
