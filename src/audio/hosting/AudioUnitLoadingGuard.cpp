// The loading guard's half of AudioUnitValidation: breadcrumbs around in-process instantiations
// and the isolated list they feed at the next launch.
#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "audio/hosting/AudioUnitValidation.h"
#include "foundation/HangReports.h"
#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"

namespace tl::AudioUnitValidation {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIsolatedKey = "audioUnits.isolated";
constexpr const char* kIsolatedVersionKey = "audioUnits.isolated.appVersion";

std::mutex& loadingLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, int>& loadCounts() {
    static std::map<std::string, int> counts;
    return counts;
}

// The isolated list; a stored value that is not an object of texts counts as empty.
std::map<std::string, std::string> isolatedList() {
    std::map<std::string, std::string> list;
    const auto stored = Defaults::standard().value(kIsolatedKey);
    if (!stored || !stored->is_object()) return list;
    for (const auto& [kind, name] : stored->items()) {
        if (!name.is_string()) return {};
        list[kind] = name.get<std::string>();
    }
    return list;
}

}  // namespace

fs::path loadingFolder() {
    const fs::path folder = folders::applicationSupport() / "AudioUnit Loading";
    makeFolders(folder);   // a folder that cannot be made means a crash goes unnoticed, nothing worse
    return folder;
}

void markLoading(const std::string& kind, const std::string& displayName) {
    std::lock_guard guard(loadingLock());
    ++loadCounts()[kind];
    try {
        writeFileAtomically(loadingFolder() / fileNameForKind(kind, ".txt"), kind + "\n" + displayName);
    } catch (const std::exception&) {
        // Without the breadcrumb a crash during this load is not noticed; the load itself goes on.
    }
}

void clearLoading(const std::string& kind) {
    std::lock_guard guard(loadingLock());
    auto& counts = loadCounts();
    const auto found = counts.find(kind);
    if (found == counts.end()) return;
    if (found->second < 2) {
        counts.erase(found);
        std::error_code error;
        fs::remove(loadingFolder() / fileNameForKind(kind, ".txt"), error);
    } else {
        --found->second;
    }
}

bool isIsolated(const std::string& kind) {
    std::lock_guard guard(loadingLock());
    return isolatedList().count(kind) > 0;
}

std::vector<std::string> isolateCrashedLoads() {
    std::lock_guard guard(loadingLock());
    Defaults& defaults = Defaults::standard();
    const std::string version = currentAppVersion();
    auto list = isolatedList();
    const auto listVersion = defaults.stringValue(kIsolatedVersionKey);
    if (!listVersion || *listVersion != version) {
        // A new version of the program gives every plug-in a new in-process try.
        list.clear();
        defaults.setString(kIsolatedVersionKey, version);
    }

    std::vector<fs::path> breadcrumbs;
    std::error_code error;
    for (fs::directory_iterator entry(loadingFolder(), error), end; !error && entry != end; entry.increment(error))
        if (entry->path().extension() == ".txt") breadcrumbs.push_back(entry->path());
    std::sort(breadcrumbs.begin(), breadcrumbs.end());

    std::vector<std::string> names;
    for (const fs::path& file : breadcrumbs) {
        if (const auto text = readWholeFile(file, 1u << 20); text && isValidUtf8(*text)) {
            const size_t lineEnd = text->find('\n');
            const std::string kind = text->substr(0, lineEnd);
            if (!kind.empty()) {
                std::string name = kind;
                if (lineEnd != std::string::npos) {
                    const size_t nameEnd = text->find('\n', lineEnd + 1);
                    name = text->substr(lineEnd + 1, nameEnd == std::string::npos ? std::string::npos : nameEnd - lineEnd - 1);
                }
                list[kind] = name;
                names.push_back(name);
            }
        }
        std::error_code removeError;
        fs::remove(file, removeError);
    }

    nlohmann::json stored = nlohmann::json::object();
    for (const auto& [kind, name] : list) stored[kind] = name;
    defaults.set(kIsolatedKey, std::move(stored));
    // Written at once: the plug-in that just crashed the program may be loaded again within
    // seconds, and its breadcrumb is already gone.
    defaults.sync();
    return names;
}

}  // namespace tl::AudioUnitValidation
