#include "app/CollectionDocuments.h"

#include <QFileDialog>
#include <QWidget>

#include <algorithm>

#include "foundation/Settings.h"
#include "library/AudioMLItemsList.h"
#include "library/CollectionFile.h"
#include "library/copy/SidebarGroups.h"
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

CollectionDocuments::CollectionDocuments(AudioListViewController& list, QWidget* window) : list_(list) {
    panels_.chooseCollectionToOpen = [window]() -> std::optional<fs::path> {
        return chosenPath(QFileDialog::getOpenFileName(window, QString(), QString(), collectionFilter));
    };
    panels_.chooseCollectionToSave = [window]() -> std::optional<fs::path> {
        auto chosen = chosenPath(QFileDialog::getSaveFileName(window, QString(), QString(), collectionFilter));
        if (chosen) chosen = AudioMLItemsList::collectionFileURL(*chosen);
        return chosen;
    };
}

CollectionDocuments::CollectionDocuments(AudioListViewController& list, Panels panels)
    : list_(list), panels_(std::move(panels)) {}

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
    recent_.erase(std::remove(recent_.begin(), recent_.end(), url), recent_.end());
    recent_.insert(recent_.begin(), url);
}

}  // namespace tl
