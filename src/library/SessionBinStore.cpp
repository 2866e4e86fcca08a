#include "library/SessionBinStore.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <system_error>

#include "foundation/ProgramFolders.h"
#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Notifications.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

// A relative path is taken relative to the working folder, as a file URL made from it would be.
fs::path standardizedFile(const fs::path& file) {
    std::error_code ignored;
    return folders::standardized(file.is_absolute() ? file : fs::absolute(file, ignored));
}

}  // namespace

SessionBinStore& SessionBinStore::shared() {
    static SessionBinStore* instance = new SessionBinStore(Defaults::standard());
    return *instance;
}

fs::path SessionBinStore::fileURL() {
    if (testHooksEnabled()) {
        fs::path folder = qaFolder() / "Tonalith";
        makeFolders(folder);  // a failure shows when the file is written
        return folder / "Crate.txt";
    }
    return folders::applicationSupport() / "Tonalith" / "Crate.txt";
}

std::string SessionBinStore::crateText(const std::vector<fs::path>& paths) {
    std::string text;
    for (auto& path : paths) {
        const std::string& line = path.string();
        text += line.find('\n') == std::string::npos ? line : fileURLText(path);
        text += '\n';
    }
    return text;
}

std::vector<fs::path> SessionBinStore::pathsFromCrateText(const std::string& text) {
    std::vector<fs::path> paths;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // Lines are absolute paths; only an encoded path with a line feed starts with the scheme.
        if (line.rfind("file://", 0) == 0) {
            if (auto path = pathFromFileURLText(line)) paths.push_back(*path);
            continue;
        }
        paths.emplace_back(line);
    }
    return paths;
}

SessionBinStore::SessionBinStore(Defaults& defaults, std::optional<fs::path> file)
    : defaults_(defaults), file_(std::move(file)) {
    fs::path location = file_ ? *file_ : fileURL();
    if (auto text = readWholeFile(location)) {
        setURLs(pathsFromCrateText(*text));
        return;
    }
    auto legacy = defaults_.value(legacyKey);
    if (!legacy || !legacy->is_array()) return;
    std::vector<fs::path> files;
    for (auto& entry : *legacy) {
        if (!entry.is_string()) continue;
        if (auto path = pathFromFileURLText(entry.get<std::string>())) files.push_back(*path);
    }
    setURLs(files);
}

bool SessionBinStore::insert(const fs::path& file) {
    fs::path standardized = standardizedFile(file);
    if (!paths_.insert(standardized.string()).second) return false;
    urls_.push_back(std::move(standardized));
    return true;
}

void SessionBinStore::setURLs(const std::vector<fs::path>& files) {
    urls_.clear();
    paths_.clear();
    for (auto& file : files) insert(file);
}

void SessionBinStore::add(const std::vector<fs::path>& files) {
    for (auto& file : files) insert(file);
    save();
}

void SessionBinStore::remove(const std::vector<fs::path>& files) {
    std::set<std::string> gone;
    for (auto& file : files) gone.insert(standardizedFile(file).string());
    std::erase_if(urls_, [&](const fs::path& url) { return gone.count(url.string()) > 0; });
    for (auto& path : gone) paths_.erase(path);
    save();
}

void SessionBinStore::clear() {
    urls_.clear();
    paths_.clear();
    save();
}

void SessionBinStore::save() {
    fs::path location = file_ ? *file_ : fileURL();
    std::string failure;
    if (!makeFolders(location.parent_path())) {
        failure = "The folder " + location.parent_path().string() + " could not be created.";
    } else {
        try {
            writeFileAtomically(location, crateText(urls_));
            defaults_.remove(legacyKey);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (!failure.empty())
        log("Crate", "could not save " + std::to_string(urls_.size()) + " sounds to " + location.string() + ": " + failure);
    postNotificationOnMain(didChangeNotification);
}

}  // namespace tl
