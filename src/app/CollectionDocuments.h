#pragma once
// The application's document layer for collections: opening them (from outside, Open Recent, the
// open panel), starting a new one, saving the shown list into the current file or a new one, and
// keeping the playground, the scratch collection in the program's data folder. The most recent
// collection (a setting) is the file a plain save writes and the one reopened at the next launch.
// The application delegate owns one; main thread only.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tl {

class AudioListViewController;
class Defaults;

class CollectionDocuments {
public:
    // The panels, asked on the main thread; nothing when the person cancelled. Tests replace them.
    struct Panels {
        std::function<std::optional<std::filesystem::path>()> chooseCollectionToOpen;
        std::function<std::optional<std::filesystem::path>()> chooseCollectionToSave;
    };

    // Open Recent: at most this many collections, kept in the defaults under this key.
    static constexpr size_t maxRecentDocuments = 10;
    static constexpr const char* recentDocumentsKey = "RecentCollectionURLs";

    // The panels are shown as sheets on `window`; Open Recent is kept in the standard defaults.
    CollectionDocuments(AudioListViewController& list, QWidget* window);
    // Tests give the panels' answers and the defaults Open Recent is kept in.
    CollectionDocuments(AudioListViewController& list, Panels panels, Defaults& recentStore);

    // The playground's file (built on demand; its folder is not made here).
    static std::filesystem::path untitledCollectionFilename();

    void newCollection();
    void openCollectionURL(const std::optional<std::filesystem::path>& url);
    void openCollectionListFile(const std::filesystem::path& url) { openCollectionURL(url); }
    // Files handed over from outside: the first collection among them opens and the rest are
    // ignored; with no collection the list shows them where they are, or adds them.
    void openFiles(const std::vector<std::string>& paths);
    void openItems();

    // Writes the playground when it is the shown collection.
    void saveBinIfNeeded();
    // The shown list (or an empty one) into the most recent collection; false when there is none
    // or the write failed.
    bool saveCollection();
    bool saveCollectionAsEmpty();
    bool saveCollectionWithURL(const std::filesystem::path& url);
    // Save As: true saves the shown list, false an empty collection. No panel for an empty list.
    // The chosen file becomes the most recent collection only once it was written, so a failed
    // write leaves the plain save and the next launch on the collection that is still intact.
    void saveDocumentAs(bool fromPlayground);

    const std::optional<std::filesystem::path>& currentOpenURL() const { return currentOpenURL_; }
    // Collections opened or saved under a new name, newest first, without repeats, across
    // launches. Files that are gone are dropped from the list as it is read.
    std::vector<std::filesystem::path> recentDocumentURLs();
    void clearRecentDocuments();

private:
    bool writeShownList(const std::filesystem::path& url, bool empty);
    void noteNewRecentDocument(const std::filesystem::path& url);
    std::vector<std::filesystem::path> storedRecentDocuments() const;
    void storeRecentDocuments(const std::vector<std::filesystem::path>& urls);

    AudioListViewController& list_;
    Panels panels_;
    Defaults& recentStore_;
    std::optional<std::filesystem::path> currentOpenURL_;
};

}  // namespace tl
