#include "library/FolderListing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "foundation/FinderNameOrder.h"
#include "foundation/NetworkVolumeManager.h"
#include "library/AudioFileExtensions.h"
#include "platform/Folders.h"

namespace tl::FolderListing {

namespace fs = std::filesystem;

namespace {

ItemRef bareItem(fs::path url) {
    return std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, std::move(url), false, false, std::nullopt, 0.0,
                                         std::nullopt, 0.0, std::nullopt);
}

std::string lastComponent(const std::string& folder) {
    const fs::path standard = folders::standardized(fs::path(folder));
    const std::string name = standard.filename().string();
    return name.empty() ? standard.string() : name;
}

}  // namespace

const std::set<std::string>& fixedSoundExtensions() {
    static const std::set<std::string> extensions{"aiff", "aif", "caf", "wav", "mp3",  "mp4",
                                                  "m4a",  "aac", "alac", "flac", "ogg", "sd2"};
    return extensions;
}

std::string packageMessage(const std::string& folder) {
    return lastComponent(folder) + " is a package, not a folder of sounds";
}

Result listFolder(const std::string& folder, const std::vector<std::string>& acceptedExtensions,
                  const Environment& environment) {
    Result result;
    const auto names = environment.lister
                           ? FSTimeout::contentsOfDirectory(folder, environment.timeout, environment.lister)
                           : FSTimeout::readableContentsOfDirectory(folder, environment.timeout);
    if (!names) return result;

    const bool package = environment.isPackage ? environment.isPackage(folder)
                                               : isPackageFolderName(lastComponent(folder));
    if (package) {
        result.outcome = Result::Outcome::package;
        return result;
    }

    std::set<std::string> accepted = fixedSoundExtensions();
    for (const auto& extension : acceptedExtensions) accepted.insert(lowercaseExtension("x." + extension));
    const bool local = environment.isLocalVolume ? environment.isLocalVolume(folder) : isOnLocalVolume(folder);
    const int budget = local ? localContentCheckBudget : 0;
    int used = 0;

    for (const auto& name : *names) {
        if (name.empty() || name.front() == '.') continue;
        const fs::path path = fs::path(folder) / name;
        struct stat target {};
        // stat follows links: a dangling link is nothing, a link to a folder is a folder. An entry
        // that exists but cannot be asked (no search right on the folder) goes on as a file.
        if (::stat(path.c_str(), &target) != 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
        } else if (S_ISDIR(target.st_mode)) {
            continue;
        }

        if (!accepted.count(lowercaseExtension(name))) {
            if (used >= budget) continue;
            ++used;
            const bool sound = environment.isAudioFile ? environment.isAudioFile(path.string())
                                                       : isAudioFile(path.string());
            if (!sound) continue;
        }
        // The size is read last; a file whose attributes cannot be read is listed anyway.
        struct stat attributes {};
        if (::stat(path.c_str(), &attributes) == 0 && attributes.st_size < smallestFileSize) continue;
        result.items.push_back(bareItem(path));
    }
    sortInFinderOrder(result.items);
    result.outcome = Result::Outcome::listed;
    return result;
}

void sortInFinderOrder(std::vector<ItemRef>& items) {
    auto nameOf = [](const ItemRef& item) { return item && item->url ? item->url->filename().string() : std::string(); };
    std::vector<std::pair<std::string, ItemRef>> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) keyed.emplace_back(nameOf(item), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return finderNameCompare(a.first, b.first) < 0; });
    items.clear();
    for (auto& entry : keyed) items.push_back(std::move(entry.second));
}

Date fileModificationDate(const fs::path& url) {
    struct stat attributes {};
    if (::stat(url.c_str(), &attributes) != 0) return AudioMLItem::distantPast();
    const auto sinceEpoch = std::chrono::seconds(attributes.st_mtim.tv_sec) +
                            std::chrono::nanoseconds(attributes.st_mtim.tv_nsec);
    return Date(std::chrono::duration_cast<Date::duration>(sinceEpoch));
}

std::optional<std::pair<std::string, Date>> seenDateEntry(const AudioMLItem& item) {
    if (!item.url) return std::nullopt;
    return std::make_pair(standardizedPath(*item.url), fileModificationDate(*item.url));
}

SeenDates seenDates(const std::vector<ItemRef>& items) {
    SeenDates dates;
    for (const auto& item : items) {
        if (!item) continue;
        if (auto entry = seenDateEntry(*item)) dates[entry->first] = entry->second;
    }
    return dates;
}

std::string standardizedPath(const fs::path& path) {
    return folders::standardized(path.is_absolute() ? path : fs::absolute(path)).string();
}

}  // namespace tl::FolderListing
