#include "library/copy/SidebarGroups.h"

#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include "foundation/ProgramFolders.h"
#include "foundation/SandboxFileAccess.h"
#include "library/CollectionFile.h"
#include "library/SessionBinStore.h"
#include "library/files/AudioFileManager.h"
#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/Notifications.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> standardLocation(QStandardPaths::StandardLocation location) {
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty()) return std::nullopt;
    std::error_code ec;
    if (!fs::is_directory(path.toStdString(), ec)) return std::nullopt;
    return fs::path(path.toStdString());
}

}  // namespace

fs::path untitledCollectionFilename() {
    return folders::applicationSupport() / (std::string("Playground.") + collectionFileExtension);
}

LocationsList locationsGroup() {
    LocationsList list;
    auto add = [&list](std::string name, std::optional<fs::path> url, std::string symbol) {
        if (url) list.children.push_back({std::move(name), std::move(*url), std::move(symbol), false});
    };
    add("Home", folders::home(), "house");
    {
        const fs::path recordings = recordingsFolder();
        std::error_code ec;
        fs::create_directories(recordings, ec);
        if (fs::is_directory(recordings, ec)) add(recordings.filename().string(), recordings, "waveform.circle");
    }
    add("Desktop", standardLocation(QStandardPaths::DesktopLocation), "menubar.dock.rectangle");
    add("Documents", standardLocation(QStandardPaths::DocumentsLocation), "doc");
    add("Downloads", standardLocation(QStandardPaths::DownloadLocation), "arrow.down.circle");
    add("Music", standardLocation(QStandardPaths::MusicLocation), "music.note");
    add("Movies", standardLocation(QStandardPaths::MoviesLocation), "film");
    // Linux has no Applications folder to copy sounds into; the startup disk is the root folder.
    add("File System", fs::path("/"), "externaldrive");
    for (const fs::path& folder : AudioFileManager::savedTargetFolders()) {
        if (folder == "/") continue;
        const fs::path trimmed = folders::standardized(folder);
        std::string name = trimmed.filename().string();
        if (name.empty()) name = trimmed.string();
        list.children.push_back({name, folder, "folder", true});
    }
    return list;
}

CollectionList listsGroup() {
    CollectionList list;
    list.children.push_back({CollectionListItem::Type::playground, false, untitledCollectionFilename()});
    const auto stored = Defaults::standard().value("collectionListItems");
    if (stored && stored->is_array()) {
        for (const auto& entry : *stored) {
            if (!entry.is_string()) continue;
            if (const auto path = pathFromFileURLText(entry.get<std::string>()))
                list.children.push_back({CollectionListItem::Type::collection, true, *path});
        }
    }
    return list;
}

void addFavoriteFolder(const fs::path& folder) {
    const fs::path wanted = folders::standardized(fs::absolute(folder));
    std::vector<fs::path> favourites = AudioFileManager::savedTargetFolders();
    std::erase_if(favourites, [&](const fs::path& entry) { return folders::standardized(entry) == wanted; });
    favourites.push_back(wanted);
    SandboxFileAccess(wanted).setAccess();
    nlohmann::json texts = nlohmann::json::array();
    for (const fs::path& entry : favourites) texts.push_back(fileURLText(entry));
    Defaults::standard().set("targetFolders", texts);
    NotificationCenter::shared().post(didUpdateFavoriteFolders);
}

}  // namespace tl
