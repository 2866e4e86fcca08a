#include "app/CollectionDocuments.h"

#include <QFileDialog>
#include <QWidget>

#include <algorithm>

#include "foundation/Settings.h"
#include "library/AudioMLItemsList.h"
#include "library/CollectionFile.h"
#include "library/copy/SidebarGroups.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "ui/library/AudioListViewController.h"

namespace tl {
namespace fs = std::filesystem;
namespace {

const QString collectionFilter = QStringLiteral("Tonalith collection (*.Tonalith)");

std::optional<fs::path> chosenPath(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return fs::path(path.toStdString());
}

}  // namespace

CollectionDocuments::CollectionDocuments(AudioListViewController& list, QWidget* window)
    : list_(list), recentStore_(Defaults::standard()) {
    panels_.chooseCollectionToOpen = [window]() -> std::optional<fs::path> {
        return chosenPath(QFileDialog::getOpenFileName(window, QString(), QString(), collectionFilter));
    };
    panels_.chooseCollectionToSave = [window]() -> std::optional<fs::path> {
        auto chosen = chosenPath(QFileDialog::getSaveFileName(window, QString(), QString(), collectionFilter));
        if (chosen) chosen = AudioMLItemsList::collectionFileURL(*chosen);
        return chosen;
    };
}

CollectionDocuments::CollectionDocuments(AudioListViewController& list, Panels panels, Defaults& recentStore)
    : list_(list), panels_(std::move(panels)), recentStore_(recentStore) {}

fs::path CollectionDocuments::untitledCollectionFilename() { return tl::untitledCollectionFilename(); }

void CollectionDocuments::newCollection() {
    const fs::path playground = untitledCollectionFilename();
    Settings::setMostRecentCollectionURL(playground);
    list_.newCollection();
    list_.didOpenCollectionWithUrl(playground);
    // The collection shown before must be reopenable: opening skips only the file shown now.
    currentOpenURL_.reset();
}

void CollectionDocuments::openCollectionURL(const std::optional<fs::path>& url) {
    if (!url || url == currentOpenURL_) return;
    auto loaded = AudioMLItemsList::loadCollectionWithUrl(*url);
    if (!loaded) return;  // unreadable or not a collection: nothing changes and nothing is shown
    currentOpenURL_ = *url;
    Settings::setMostRecentCollectionURL(*url);
    list_.didOpenCollectionWithUrl(*url);
    if (*url != untitledCollectionFilename()) noteNewRecentDocument(*url);
    list_.setCollectionWithAudioMLItemList(std::move(loaded));
}

void CollectionDocuments::openFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // Case-sensitive: "x.tonalith" is not a collection.
        if (fs::path(path).extension().string() == std::string(".") + collectionFileExtension) {
            openCollectionURL(fs::path(path));
            return;
        }
    }
    if (!list_.revealOpenedWithPathnames(paths)) list_.startIngestionWithPathnames(paths);
}

void CollectionDocuments::openItems() {
    if (!panels_.chooseCollectionToOpen) return;
    if (auto chosen = panels_.chooseCollectionToOpen()) openCollectionURL(*chosen);
}

void CollectionDocuments::saveBinIfNeeded() {
    if (!list_.playgroundIsSelected()) return;
    const fs::path playground = untitledCollectionFilename();
    if (!AudioMLItemsList::saveCollectionWithUrl(playground, list_.allItems(), list_.selectedItemIndexs())) {
        log("AppDelegate", "Tonalith: error saving playground");
        return;
    }
    currentOpenURL_ = playground;
    Settings::setMostRecentCollectionURL(playground);
}

bool CollectionDocuments::writeShownList(const fs::path& url, bool empty) {
    const bool written = empty ? AudioMLItemsList::saveCollectionWithUrl(url, {}, {})
                               : AudioMLItemsList::saveCollectionWithUrl(url, list_.allItems(), list_.selectedItemIndexs());
    if (!written) return false;
    currentOpenURL_ = url;
    list_.didSaveCollectionAsUrl(url);
    return true;
}

bool CollectionDocuments::saveCollection() {
    const auto url = Settings::mostRecentCollectionURL();
    return url && writeShownList(*url, false);
}

bool CollectionDocuments::saveCollectionAsEmpty() {
    const auto url = Settings::mostRecentCollectionURL();
    return url && writeShownList(*url, true);
}

bool CollectionDocuments::saveCollectionWithURL(const fs::path& url) {
    Settings::setMostRecentCollectionURL(url);
    return saveCollection();
}

void CollectionDocuments::saveDocumentAs(bool fromPlayground) {
    if (list_.allItems().empty() || !panels_.chooseCollectionToSave) return;
    const auto chosen = panels_.chooseCollectionToSave();
    if (!chosen) return;
    if (!writeShownList(*chosen, !fromPlayground)) {
        log("AppDelegate", "Tonalith: error saving collection");
        return;
    }
    Settings::setMostRecentCollectionURL(*chosen);
    noteNewRecentDocument(*chosen);
}

void CollectionDocuments::noteNewRecentDocument(const fs::path& url) {
    std::vector<fs::path> recent = storedRecentDocuments();
    recent.erase(std::remove(recent.begin(), recent.end(), url), recent.end());
    recent.insert(recent.begin(), url);
    if (recent.size() > maxRecentDocuments) recent.resize(maxRecentDocuments);
    storeRecentDocuments(recent);
}

std::vector<fs::path> CollectionDocuments::recentDocumentURLs() {
    const std::vector<fs::path> stored = storedRecentDocuments();
    std::vector<fs::path> present;
    for (const fs::path& url : stored) {
        std::error_code error;
        if (fs::is_regular_file(url, error)) present.push_back(url);
    }
    if (present != stored) storeRecentDocuments(present);
    return present;
}

void CollectionDocuments::clearRecentDocuments() { recentStore_.remove(recentDocumentsKey); }

std::vector<fs::path> CollectionDocuments::storedRecentDocuments() const {
    // A value that is not a list of texts (hand-edited, another version's) reads as no entries;
    // only absolute paths count, so a stray text never turns into a file beside the program.
    std::vector<fs::path> urls;
    const auto stored = recentStore_.value(recentDocumentsKey);
    if (!stored || !stored->is_array()) return urls;
    for (const auto& entry : *stored) {
        if (!entry.is_string()) continue;
        const fs::path url(entry.get<std::string>());
        if (url.is_absolute() && std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
        if (urls.size() == maxRecentDocuments) break;
    }
    return urls;
}

void CollectionDocuments::storeRecentDocuments(const std::vector<fs::path>& urls) {
    nlohmann::json list = nlohmann::json::array();
    for (const fs::path& url : urls) list.push_back(url.string());
    recentStore_.set(recentDocumentsKey, std::move(list));
}

}  // namespace tl
