#pragma once
// The Library view the main window shows: the folder column browser beside the sound list, the
// list's quick preview and its copy bar. The list's state and rules live in a LibraryListModel; the
// table here only shows it. One is made by the start-up for the life of the process; `current` points at it while
// it exists. It also holds the shown collection's item list and which collection file that is, for
// the application's collection documents. Main thread only.
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/AudioMLItemsList.h"
#include "library/LibraryListModel.h"
#include "platform/Notifications.h"
#include "ui/browser/TLFolderColumnBrowser.h"
#include "ui/widgets/DropZoneView.h"
#include "ui/widgets/IconDraggingViewDelegate.h"
#include "ui/library/LibraryListCommands.h"

class QSplitter;
class QTableView;

namespace px {
class PXQuickPreviewView;
}

namespace tl {
class AnalyzingAudioAnimation;
class LibraryPreviewPane;
class LibraryTableModel;
class BrowseBar;
class LibraryFolderLoader;
class TargetFoldersCopyModule;
class TLFolderColumnBrowser;

class AudioListViewController : public QWidget,
                                public DropZoneViewDelegate,
                                public IconDraggingViewDelegate,
                                public TLFolderColumnBrowserDelegate,
                                public LibraryListCommands {
    Q_OBJECT
public:
    explicit AudioListViewController(QWidget* parent = nullptr);
    ~AudioListViewController() override;

    // The Library view that exists now (the one the main window shows), or nothing.
    static AudioListViewController* current();

    TLFolderColumnBrowser* folderColumnBrowser() const { return folderColumnBrowser_; }
    px::PXQuickPreviewView* audioQuickPreview() const { return audioQuickPreview_; }
    // The pane under the list that previews the selection in one of its scopes.
    LibraryPreviewPane* previewPane() const { return previewPane_; }
    TargetFoldersCopyModule* copyBar() const { return copyBar_; }
    // Where files are dropped to be analysed, and the sparks shown over it while they are.
    DropZoneView* dropZoneView() const { return dropZoneView_; }
    AnalyzingAudioAnimation* analysisAnimationView() const { return analysisAnimationView_; }

    // ---- the folder on show ----
    // The sound items directly in the folder; nothing when it cannot be listed within its time
    // limit or is a package (the package is then named in the status).
    std::optional<std::vector<AudioMLItemsList::ItemRef>> listFolder(const std::string& path);
    // Shows the folder's sounds in place of the list's members and follows the folder for changes;
    // a folder that cannot be listed leaves everything as it was.
    void loadFolder(const std::string& path);
    // Brings the browse bar in step with the list's browse path, the column browser's root and the back stack.
    void updateBrowseBar();
    // Stops what the preview plays and hides the play controls and the copy bar for a new list.
    void resetPreviewForNewList();
    BrowseBar* browseBar() const { return browseBar_; }
    LibraryFolderLoader& folderLoader() { return *folderLoader_; }
    // The text the list's status shows (the package message of a listing).
    std::string statusMessage() const { return statusMessage_; }

    // ---- the drop zone's rules ----
    std::vector<std::string> acceptedFileExtensions() const override;
    bool acceptAudioFiles() const override { return true; }
    bool isIngesting() const override { return false; }  // no ingestion runs in this build
    void dropZoneDidReceive(const std::vector<std::filesystem::path>& urls) override;

    // ---- the file-information pane's picture ----
    // The first selected item's file, or nothing without a selected item that has one.
    std::unique_ptr<QMimeData> draggingItem() override;

    // ---- commands of the main menu ----
    // In this build: the column browser's visibility, the settings sheet and the direct
    // conversions of the selected sounds; the sound list's own commands come with it.
    bool canPerformListCommand(const std::string& method) const override;
    void performListCommand(const std::string& method, const std::string& argument) override;
    // Shows or hides the folder column browser beside the list.
    void toggleColumnBrowser();
    bool columnBrowserShown() const;
    // The settings sheet over this view.
    void presentPreferences();
    // Converts the selected sounds' files to the format of that extension behind the progress panel.
    void processConvertTo(const std::string& format);
    // Shows or hides the copy bar and remembers it ("showFileManagerBar").
    void showFileManagementCopyBarWithShow(bool show, bool animate);

    // ---- the shown collection ----
    // Empties the list for a new collection (nothing unsaved).
    void newCollection();
    // Shows a loaded item list in place of the current one.
    void setCollectionWithAudioMLItemList(std::shared_ptr<AudioMLItemsList> list);
    // Notes the collection file now shown, or just saved under that name (its changes are saved).
    void didOpenCollectionWithUrl(const std::filesystem::path& url);
    void didSaveCollectionAsUrl(const std::filesystem::path& url);
    // Selects the paths where they already stand in the list; false (selection unchanged) when any
    // of them is not in it.
    bool revealOpenedWithPathnames(const std::vector<std::string>& pathnames);
    // Adding files to the Library and classifying them needs the sound list, which is not in this
    // build: the paths are logged as not added, so the request never vanishes silently.
    void startIngestionWithPathnames(const std::vector<std::string>& pathnames);
    // Stops adding and classifying files; as no ingestion runs in this build, there is nothing to stop.
    void stopIngestion() {}

    // Whether the column browser is shown in place of the sound list. In this build it stands beside
    // the list's place and has no mode that replaces the list, so the answer is no.
    bool isColumnBrowserVisible() const { return false; }
    // The sidebar's shown collection is the playground.
    bool playgroundIsSelected() const;
    bool needsToSave() const { return model_.list().needsToSave; }
    // A collection file the user keeps is on show, so it can be saved as one.
    bool isInSavableMode() const { return model_.isInSavableMode(); }
    std::vector<AudioMLItemsList::ItemRef> allItems() const { return model_.list().audioMLItems; }
    std::vector<int64_t> selectedItemIndexs() const { return model_.list().selectedIndexes; }
    // The list itself, for the code that fills and edits it.
    AudioMLItemsList& itemList() { return model_.list(); }
    // The list with its rules; every change of its rows goes through it so the table follows.
    LibraryListModel& listModel() { return model_; }
    QTableView* tableView() const { return tableView_; }

    // ---- the list's queries ----
    int64_t numberOfItems() const { return model_.numberOfItems(); }
    int64_t numberOfSelectedItems() const;
    // The items of the selected rows in row order; nothing when no row is selected.
    std::optional<std::vector<AudioMLItemsList::ItemRef>> selectedAudioMLItems() const;
    ShownList currentShownList() const { return model_.currentShownList(); }
    // The file of the row last clicked when the click was on a row, else of the first selected row;
    // starts that sound's metadata read on the way.
    std::optional<std::filesystem::path> clickedOrSelectedURL() const;
    // The row under the table's last mouse press, -1 when it was on no row.
    int64_t clickedRow() const { return clickedRow_; }
    // Reloads the table and puts the selection back on the same files.
    void reloadKeepingSelection();
    // Shows the folder, with a back-history entry when `history` is set; remembers it as the
    // column browser's last folder and, unless a restore is running, among the recent folders.
    void browseFolder(const std::string& path, bool history);
    // A folder chosen in the column browser: shown with a back-history entry like browseFolder,
    // but the browser is not told (it chose it), the scan set on show stays, and the folder always
    // joins the recent folders.
    void folderBrowserDidSelectPath(const std::string& path);
    void didSelectFolder(const std::string& path) override { folderBrowserDidSelectPath(path); }
    // Set around a restore of the shown folder, so that it is not recorded as browsed.
    static void setRestoringBrowsePath(bool restoring);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void selectRows(const std::vector<int64_t>& rows);
    std::vector<int64_t> tableSelectedRows() const;
    void tableSelectionDidChange();

    LibraryListModel model_;
    LibraryTableModel* tableModel_ = nullptr;
    QTableView* tableView_ = nullptr;
    bool isRestoringSelection_ = false;
    int64_t clickedRow_ = -1;
    Observation metadataObservation_;
    Observation annotationObservation_;
    std::optional<std::filesystem::path> shownCollectionURL_;
    std::unique_ptr<LibraryFolderLoader> folderLoader_;
    std::string statusMessage_;
    BrowseBar* browseBar_ = nullptr;
    QSplitter* split_ = nullptr;
    TLFolderColumnBrowser* folderColumnBrowser_ = nullptr;
    LibraryPreviewPane* previewPane_ = nullptr;
    px::PXQuickPreviewView* audioQuickPreview_ = nullptr;
    TargetFoldersCopyModule* copyBar_ = nullptr;
    DropZoneView* dropZoneView_ = nullptr;
    AnalyzingAudioAnimation* analysisAnimationView_ = nullptr;
};

}  // namespace tl
