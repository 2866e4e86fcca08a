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

bool keptInURL(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~/!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A relative path is taken relative to the working folder, as a file URL made from it would be.
fs::path standardizedFile(const fs::path& file) {
    std::error_code ignored;
    return folders::standardized(file.is_absolute() ? file : fs::absolute(file, ignored));
}

}  // namespace

std::string fileURLText(const fs::path& path) {
    static const char* digits = "0123456789ABCDEF";
    std::string text = "file://";
    for (unsigned char c : path.string()) {
        if (keptInURL(c)) {
            text += char(c);
        } else {
            text += '%';
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    return text;
}

std::optional<fs::path> pathFromFileURLText(const std::string& text) {
    std::string_view rest(text);
    constexpr std::string_view scheme = "file://";
    if (rest.size() < scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(rest[i])) != scheme[i]) return std::nullopt;
    rest.remove_prefix(scheme.size());
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        unsigned char c = rest[i];
        if (c == '%') {
            if (i + 2 >= rest.size()) return std::nullopt;
            int high = hexValue(rest[i + 1]), low = hexValue(rest[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            path += char(high * 16 + low);
            i += 2;
        } else if (c <= ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
                   c == '|' || c == '}' || c == 0x7F) {
            return std::nullopt;  // not a valid URL text
        } else if (c == '?' || c == '#') {
            break;  // query and fragment are not part of the path
        } else {
            path += char(c);
        }
    }
    return fs::path(path);
}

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
