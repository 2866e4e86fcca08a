#include "library/files/AudioFileManager.h"

#include <sys/stat.h>

#include <atomic>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "audio/processing/ProcessProgressPanel.h"
#include "library/AudioMLClassifer.h"
#include "library/AudioMLItem.h"
#include "library/CategoryFolders.h"
#include "library/SessionBinStore.h"
#include "library/files/FileTransfer.h"
#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/Queue.h"
#include "platform/Trash.h"

namespace tl {

namespace fs = std::filesystem;
using Place = AudioFileManagerPrompts::Place;

namespace {

class QuietPrompts : public AudioFileManagerPrompts {
public:
    int runAlert(const std::string&, const std::vector<std::string>&, Place) override { return -1; }
    bool isOptionKeyDown() override { return false; }
    std::optional<fs::path> chooseDestination() override { return std::nullopt; }
    std::optional<fs::path> chooseExportFolder() override { return std::nullopt; }
};

std::atomic<AudioFileManagerPrompts*> installedPrompts{nullptr};

bool existsAt(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;  // a dangling link stands in the way too
}

std::string countText(size_t count) { return std::to_string(count) + " " + (count < 2 ? "item" : "items"); }

std::string quotedName(const fs::path& path) { return "'" + path.filename().string() + "'"; }

// The same path, or the same file reached another way (a linked folder): replacing it would send
// the source itself to the Trash.
bool samePlace(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb, ec;
    if (folders::standardized(fs::absolute(a, ea)) == folders::standardized(fs::absolute(b, eb))) return true;
    return fs::equivalent(a, b, ec) && !ec;
}

// The folder below the export folder for a category ("Drums: Kick" is Drums/Kick); nothing for a
// category whose parts could name a place outside it.
std::optional<fs::path> categoryFolder(const std::string& category) {
    const auto paths = categoryFolderPaths({category});
    if (paths.empty()) return std::nullopt;
    return paths.front();
}

}  // namespace

AudioFileManagerPrompts& AudioFileManagerPrompts::shared() {
    static QuietPrompts quiet;
    AudioFileManagerPrompts* installed = installedPrompts.load(std::memory_order_acquire);
    return installed ? *installed : quiet;
}

void AudioFileManagerPrompts::setShared(AudioFileManagerPrompts* prompts) {
    installedPrompts.store(prompts, std::memory_order_release);
}

AudioFileManager::AudioFileManager() = default;

AudioFileManager::AudioFileManager(AudioFileManagerPrompts& prompts, ProcessProgressPanel& panel,
                                   CategoryLabels labels)
    : prompts_(&prompts), panel_(&panel), labels_(std::move(labels)) {}

AudioFileManagerPrompts& AudioFileManager::prompts() { return prompts_ ? *prompts_ : AudioFileManagerPrompts::shared(); }

ProcessProgressPanel& AudioFileManager::panel() { return panel_ ? *panel_ : ProcessProgressPanel::shared(); }

// ---- prompts: built and run on the main thread; callers elsewhere wait for the answer ----

bool AudioFileManager::askYesNo(const std::string& text, Place place) {
    return syncOnMainResult([&] { return prompts().runAlert(text, {"YES", "NO"}, place); }) == 0;
}

int AudioFileManager::askReplace(const std::string& text) {
    return syncOnMainResult(
        [&] { return prompts().runAlert(text, {"YES", "Apply to All", "Skip", "Stop"}, Place::progressPanel); });
}

bool AudioFileManager::askSkipOrStop(const std::string& text) {
    return syncOnMainResult([&] { return prompts().runAlert(text, {"Skip", "Stop"}, Place::progressPanel); }) == 0;
}

bool AudioFileManager::optionHeld() { return prompts().isOptionKeyDown(); }

void AudioFileManager::closePanel() {
    panel().close();
    applyToAll = false;
}

// ---- the selectors ----

void AudioFileManager::copyWithAudioMLItems(const Items& items, bool warn) {
    const auto destination = prompts().chooseDestination();
    if (!destination) return;
    std::vector<fs::path> urls;
    for (const auto& item : items)
        if (item && item->url) urls.push_back(*item->url);
    copyItems(std::move(urls), *destination, warn);
}

void AudioFileManager::moveWithAudioMLItems(const Items& items) {
    if (const auto destination = prompts().chooseDestination()) moveItems(items, *destination);
}

void AudioFileManager::moveWithAudioMLItems(const Items& items, const fs::path& destinationFolder) {
    moveItems(items, destinationFolder);
}

void AudioFileManager::moveToTrashWithAudioMLItems(const Items& items) {
    std::vector<fs::path> urls;
    for (const auto& item : items)
        if (item && item->url) urls.push_back(*item->url);
    moveURLsToTrash(std::move(urls));
}

void AudioFileManager::moveToTrashWithUrls(const std::vector<fs::path>& urls) { moveURLsToTrash(urls); }

void AudioFileManager::exportSoundsIntoCategoryFoldersWithAudioMLItems(const Items& items) {
    exportIntoCategoryFolders(items);
}

// ---- collisions and names ----

CollisionOutcome AudioFileManager::resolveCollision(const fs::path& destination, size_t itemCount) {
    if (!existsAt(destination)) return CollisionOutcome::proceed;
    const std::string text = "The file " + quotedName(destination) + " already exits, replace?";
    if (!applyToAll) {
        if (itemCount <= 1) {
            if (!askYesNo(text, Place::progressPanel)) return CollisionOutcome::stop;
        } else {
            switch (askReplace(text)) {
                case 0: break;
                case 1: applyToAll = true; break;
                case 2: return CollisionOutcome::skip;
                default: return CollisionOutcome::stop;
            }
        }
    }
    try {
        trashFile(destination);
    } catch (const std::exception&) {
        askReplace("The file " + quotedName(destination) + " could not be replaced.");  // the answer changes nothing
        return CollisionOutcome::stop;
    }
    return CollisionOutcome::proceed;
}

fs::path AudioFileManager::serializedPath(const fs::path& path) {
    if (!existsAt(path)) return path;
    const fs::path folder = path.parent_path();
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot != 0;
    std::string base = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot + 1) : "";

    // A blank and at least three digits at the end continue their count.
    long long counter = 1;
    size_t digits = 0;
    while (digits < base.size() && std::isdigit(static_cast<unsigned char>(base[base.size() - 1 - digits]))) ++digits;
    if (digits >= 3 && base.size() > digits && base[base.size() - 1 - digits] == ' ') {
        const char* first = base.data() + base.size() - digits;
        long long parsed = 0;
        const auto [end, error] = std::from_chars(first, base.data() + base.size(), parsed);
        if (error == std::errc() && end == base.data() + base.size() && parsed < LLONG_MAX) counter = parsed + 1;
        base.erase(base.size() - digits - 1);
    }
    for (;; ++counter) {
        char number[32];
        std::snprintf(number, sizeof number, " %03lld", counter);
        // A name without an extension gets none, rather than a trailing dot.
        const fs::path candidate = folder / (base + number + (hasExtension ? "." + extension : ""));
        if (!existsAt(candidate)) return candidate;
    }
}

// ---- batches ----

void AudioFileManager::copyItems(std::vector<fs::path> urls, const fs::path& destination, bool warn) {
    applyToAll = false;
    if (warn && !optionHeld() && !askYesNo("Copy " + countText(urls.size()) + "?", Place::mainWindow)) return;
    const int total = static_cast<int>(urls.size());
    panel().show("Starting copy of " + std::to_string(total) + " items", total, true);
    for (size_t k = 0; k < urls.size(); ++k) {
        const fs::path& source = urls[k];
        fs::path target = destination / source.filename();
        if (samePlace(target, source)) continue;
        if (autoserialize) target = serializedPath(target);
        const CollisionOutcome outcome = resolveCollision(target, urls.size());
        if (outcome == CollisionOutcome::skip) continue;
        if (outcome == CollisionOutcome::stop) return closePanel();
        panel().update("Copying " + std::to_string(k + 1) + " of " + std::to_string(total) + " " +
                           quotedName(source),
                       static_cast<int>(k));
        try {
            // Claims the name only if it is still free: a file that appeared since the check stays.
            FileTransfer::copyItem(source, target);
        } catch (const std::exception&) {
            if (!askSkipOrStop("The file " + quotedName(source) + " could not be copied.")) return closePanel();
        }
        if (panel().cancelState()) return closePanel();
    }
    closePanel();
}

void AudioFileManager::moveItems(Items items, const fs::path& destination) {
    applyToAll = false;
    if (!optionHeld() && !askYesNo("Move " + countText(items.size()) + "?", Place::mainWindow)) return;
    const int total = static_cast<int>(items.size());
    panel().show("Starting move of " + std::to_string(total) + " items", total, true);
    for (size_t k = 0; k < items.size(); ++k) {
        const auto& item = items[k];
        if (!item || !item->url) continue;
        const fs::path source = *item->url;
        const fs::path target = destination / source.filename();
        if (samePlace(target, source)) continue;
        const CollisionOutcome outcome = resolveCollision(target, items.size());
        if (outcome == CollisionOutcome::skip) continue;
        if (outcome == CollisionOutcome::stop) return closePanel();
        panel().update("Moving " + std::to_string(k + 1) + " of " + std::to_string(total) + " " + quotedName(source),
                       static_cast<int>(k));
        try {
            FileTransfer::moveItem(source, target);
        } catch (const std::exception&) {
            if (!askSkipOrStop("The file " + quotedName(source) + " could not be moved.")) return closePanel();
            continue;  // Cancel is looked at after the next successful move
        }
        item->url = target;
        if (panel().cancelState()) return closePanel();
    }
    closePanel();
}

void AudioFileManager::moveURLsToTrash(std::vector<fs::path> urls) {
    if (!optionHeld() && !askYesNo("Move " + countText(urls.size()) + " to the trash?", Place::mainWindow)) return;
    const int total = static_cast<int>(urls.size());
    panel().show("Starting move of " + std::to_string(total) + " items", total, true);
    for (size_t k = 0; k < urls.size(); ++k) {
        panel().update("Moving to Trash " + std::to_string(k + 1) + " of " + std::to_string(total) + " " +
                           quotedName(urls[k]),
                       static_cast<int>(k));
        try {
            trashFile(urls[k]);
        } catch (const std::exception&) {
            if (!askSkipOrStop("The file " + quotedName(urls[k]) + " could not be moved to the trash."))
                return closePanel();
        }
        if (panel().cancelState()) return closePanel();
    }
    closePanel();
}

void AudioFileManager::createCategoryFolders(const fs::path& exportFolder) {
    const auto labels = labels_ ? labels_() : AudioMLClassifer::tonalithModelCategories();
    if (!labels) return;
    // Ascending, each once; labels whose parts would leave the export folder give none.
    for (const auto& relative : categoryFolderPaths(*labels)) {
        const fs::path folder = exportFolder / relative;
        if (existsAt(folder)) continue;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            syncOnMain([&] { prompts().runAlert("Error creating folder:\n" + folder.string(), {"OK"}, Place::mainWindow); });
    }
}

void AudioFileManager::exportIntoCategoryFolders(Items items) {
    autoserialize = true;
    const auto exportFolder = prompts().chooseExportFolder();
    if (!exportFolder) return;
    createCategoryFolders(*exportFolder);
    for (const auto& item : items) {
        if (!item || !item->category) continue;
        const auto folder = categoryFolder(*item->category);
        if (!folder) continue;
        std::vector<fs::path> urls;
        if (item->url) urls.push_back(*item->url);
        copyItems(urls, *exportFolder / *folder, false);
    }
}

std::vector<fs::path> AudioFileManager::savedTargetFolders() {
    std::vector<fs::path> folders{"/"};
    const auto stored = Defaults::standard().value("targetFolders");
    if (!stored || !stored->is_array()) return folders;
    for (const auto& entry : *stored)
        if (!entry.is_string()) return folders;  // not a list of URL texts: only "/"
    for (const auto& entry : *stored) {
        const auto path = pathFromFileURLText(entry.get<std::string>());
        if (path && std::find(folders.begin(), folders.end(), *path) == folders.end()) folders.push_back(*path);
    }
    return folders;
}

}  // namespace tl
