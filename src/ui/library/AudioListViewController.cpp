#include "ui/library/AudioListViewController.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPointer>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "library/AudioFileExtensions.h"
#include "library/BrowseBarState.h"
#include "library/LibraryFolderLoader.h"
#include "audio/conversion/AudioConversion.h"
#include "foundation/RecentFoldersStore.h"
#include "foundation/Settings.h"
#include "library/AudioMLItem.h"
#include "library/copy/SidebarGroups.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "px/PXQuickPreviewView.h"
#include "ui/browser/TLFolderColumnBrowser.h"
#include "ui/browser/TargetFoldersCopyModule.h"
#include "ui/shared/AnalyzingAudioAnimation.h"
#include "ui/conversion/BatchConvertCommand.h"
#include "ui/preferences/Preferences.h"
#include "ui/library/LibraryPreviewPane.h"
#include "ui/library/FocusWatch.h"
#include "ui/library/LibraryTableModel.h"
#include "ui/library/BrowseBar.h"
#include "ui/library/ListExportPanels.h"
#include "library/Exporter.h"
#include "metadata/FileAnnotationStore.h"

namespace tl {
namespace {

QPointer<AudioListViewController>& currentSlot() {
    static QPointer<AudioListViewController> current;
    return current;
}

// Set by the automation hooks around their restore of the shown folder.
bool restoringBrowsePath = false;

}  // namespace

AudioListViewController::AudioListViewController(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    browseBar_ = new BrowseBar(this);
    layout->addWidget(browseBar_);
    split_ = new QSplitter(this);
    folderColumnBrowser_ = new TLFolderColumnBrowser(split_);
    folderColumnBrowser_->folderDelegate = this;
    auto* listPlace = new QWidget(split_);
    auto* listLayout = new QVBoxLayout(listPlace);
    listLayout->setContentsMargins(0, 0, 0, 0);
    tableModel_ = new LibraryTableModel(model_, this);
    tableView_ = new QTableView(listPlace);
    tableView_->setModel(tableModel_);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView_->setAlternatingRowColors(false);
    tableView_->setSortingEnabled(true);
    tableView_->verticalHeader()->hide();
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->setDragDropMode(QAbstractItemView::DragOnly);
    // The header shows no order until a column is clicked: the list keeps its own order at first.
    tableView_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableSelectionDidChange(); });
    connect(tableModel_, &LibraryTableModel::didSort, this, [this] { reloadKeepingSelection(); });
    listLayout->addWidget(tableView_, 3);
    tableView_->viewport()->installEventFilter(this);
    // A sound whose file has been read shows it in its own row; a changed rating or comment only
    // makes the kept sort values stale, the rows repaint from the store.
    metadataObservation_ = NotificationCenter::shared().observe(
        AudioMLItem::didLoadMetadataNotification, [this](const Notification& notification) {
            const auto found = notification.userInfo.find("item");
            if (found == notification.userInfo.end()) return;
            if (const auto* item = std::any_cast<std::shared_ptr<AudioMLItem>>(&found->second))
                model_.itemDidChange(*item);
        });
    annotationObservation_ =
        NotificationCenter::shared().observe(fileAnnotationStoreDidChange, [this](const Notification&) {
            model_.invalidateSortValues();
            tableView_->viewport()->update();
        });
    dropZoneView_ = new DropZoneView(listPlace);
    dropZoneView_->delegate = this;
    dropZoneView_->setMinimumHeight(140);
    listLayout->addWidget(dropZoneView_, 1);
    split_->addWidget(folderColumnBrowser_);
    split_->addWidget(listPlace);
    ColumnBrowserCenterSplitDelegate::install(split_);
    layout->addWidget(split_, 1);

    previewPane_ = new LibraryPreviewPane(this);
    audioQuickPreview_ = previewPane_->audioQuickPreview();
    layout->addWidget(previewPane_);

    copyBar_ = new TargetFoldersCopyModule(this);
    layout->addWidget(copyBar_);
    copyBar_->setVisible(Settings::showFileManagerBar());

    // Over the drop zone, hidden until an analysis starts.
    analysisAnimationView_ = new AnalyzingAudioAnimation(dropZoneView_->rect(), dropZoneView_);
    analysisAnimationView_->hide();
    dropZoneView_->installEventFilter(this);

    LibraryFolderLoader::Hooks hooks;
    hooks.list = [this] { return &model_.list(); };
    // The loader changes the members in place: the table takes the list again as a whole.
    hooks.reloadListTableView = [this] { model_.setList(model_.sharedList()); };
    hooks.reloadTable = [this] { model_.setList(model_.sharedList()); };
    // The list's own extensions are all among the listing's fixed ones; the drop zone's wider set
    // (MIDI included) is not the list's.
    hooks.shownFolder = [this] { return model_.currentBrowsePath; };
    hooks.showPackageMessage = [this](const std::string& message) { statusMessage_ = message; };
    hooks.resetPreviewForNewList = [this] { resetPreviewForNewList(); };
    hooks.didLoadFolder = [this](const std::string&) { browseBar_->deepScanButton()->setText(" Deep Scan"); };
    folderLoader_ = std::make_unique<LibraryFolderLoader>(std::move(hooks));

    currentSlot() = this;
}

std::optional<std::vector<AudioMLItemsList::ItemRef>> AudioListViewController::listFolder(const std::string& path) {
    return folderLoader_->listFolder(path);
}

void AudioListViewController::loadFolder(const std::string& path) { folderLoader_->loadFolder(path); }

void AudioListViewController::updateBrowseBar() {
    std::optional<std::string> root;
    if (folderColumnBrowser_) root = folderColumnBrowser_->rootPath();
    browseBar_->apply(BrowseBarState::make(model_.currentBrowsePath, root, model_.browseBackStack.empty()));
}

void AudioListViewController::resetPreviewForNewList() {
    audioQuickPreview_->audioPlayerPause();
    audioQuickPreview_->setSoundWithFilename(std::nullopt);
    copyBar_->setVisible(false);
}

bool AudioListViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dropZoneView_ && event->type() == QEvent::Resize)
        analysisAnimationView_->setGeometry(dropZoneView_->rect());
    if (tableView_ && watched == tableView_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::ContextMenu)) {
        const QPoint at = event->type() == QEvent::ContextMenu ? static_cast<QContextMenuEvent*>(event)->pos()
                                                               : static_cast<QMouseEvent*>(event)->position().toPoint();
        clickedRow_ = tableView_->indexAt(at).row();
    }
    return QWidget::eventFilter(watched, event);
}

void AudioListViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FocusWatch::installIfWanted(window());
}

AudioListViewController::~AudioListViewController() {
    // The table model stops observing the list before the list goes.
    delete tableView_;
    tableView_ = nullptr;
    delete tableModel_;
    tableModel_ = nullptr;
}

AudioListViewController* AudioListViewController::current() { return currentSlot().data(); }

bool AudioListViewController::canPerformListCommand(const std::string& method) const {
    if (method == "toggleColumnBrowser" || method == "presentPreferences") return true;
    // The CSV export of the shown sounds (the menu rules keep it off with nothing selected).
    if (method == "export") return true;
    // Converting needs sounds to convert: with nothing selected the item stays disabled.
    if (method == "processConvertTo") return !model_.list().selectedIndexes.empty();
    return false;
}

void AudioListViewController::performListCommand(const std::string& method, const std::string& argument) {
    if (!canPerformListCommand(method)) return;
    if (method == "toggleColumnBrowser") toggleColumnBrowser();
    else if (method == "presentPreferences") presentPreferences();
    else if (method == "processConvertTo") processConvertTo(argument);
    else if (method == "export") Exporter(model_.sharedList(), listExportPanels(this)).exportList();
}

void AudioListViewController::toggleColumnBrowser() { folderColumnBrowser_->setVisible(!columnBrowserShown()); }

bool AudioListViewController::columnBrowserShown() const { return !folderColumnBrowser_->isHidden(); }

void AudioListViewController::presentPreferences() { Preferences::presentAsSheet(*this); }

void AudioListViewController::processConvertTo(const std::string& format) {
    // The menu's formats by file extension; M4A holds AAC.
    static const std::pair<const char*, AudioConversion::Target> formats[] = {
        {"wav", AudioConversion::Target::wav}, {"aif", AudioConversion::Target::aiff},
        {"caf", AudioConversion::Target::caf}, {"m4a", AudioConversion::Target::aac},
        {"mp3", AudioConversion::Target::mp3},
    };
    AudioFormatOperations::Options options;
    bool known = false;
    for (const auto& [extension, target] : formats) {
        if (format != extension) continue;
        options.target = target;
        known = true;
    }
    if (!known) {
        log("Library", "no conversion to the format " + format);
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const int64_t index : model_.list().selectedIndexes) {
        if (index < 0 || static_cast<size_t>(index) >= model_.list().filteredAudioMLItems.size()) continue;
        const auto& item = model_.list().filteredAudioMLItems[static_cast<size_t>(index)];
        if (item && item->url) files.push_back(*item->url);
    }
    if (files.empty()) return;
    AudioFormatOperations::convertFiles(files, options, [](std::vector<std::filesystem::path>) {});
}

void AudioListViewController::showFileManagementCopyBarWithShow(bool show, bool animate) {
    (void)animate;  // the bar appears at once: the layout has no animated reveal
    copyBar_->setVisible(show);
    Settings::setShowFileManagerBar(show);
}

void AudioListViewController::newCollection() { model_.setList(std::make_shared<AudioMLItemsList>()); }

void AudioListViewController::setCollectionWithAudioMLItemList(std::shared_ptr<AudioMLItemsList> list) {
    if (!list) return;
    model_.setList(std::move(list));
    selectRows(model_.list().selectedIndexes);
}

void AudioListViewController::didOpenCollectionWithUrl(const std::filesystem::path& url) {
    shownCollectionURL_ = url;
    model_.currentSidebarMode = SidebarMode::collection(url);
}

void AudioListViewController::didSaveCollectionAsUrl(const std::filesystem::path& url) {
    didOpenCollectionWithUrl(url);
    model_.list().needsToSave = false;
}

bool AudioListViewController::revealOpenedWithPathnames(const std::vector<std::string>& pathnames) {
    std::vector<int64_t> rows;
    for (const std::string& pathname : pathnames) {
        const std::filesystem::path path(pathname);
        bool found = false;
        for (size_t row = 0; row < model_.list().filteredAudioMLItems.size(); ++row) {
            const auto& item = model_.list().filteredAudioMLItems[row];
            if (item && item->url && *item->url == path) {
                rows.push_back(static_cast<int64_t>(row));
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    if (rows.empty()) return false;
    selectRows(rows);
    return true;
}

void AudioListViewController::startIngestionWithPathnames(const std::vector<std::string>& pathnames) {
    for (const std::string& pathname : pathnames)
        log("Library", "not added, the sound list is not in this build: " + pathname);
}

std::vector<std::string> AudioListViewController::acceptedFileExtensions() const {
    std::vector<std::string> extensions(audioFileExtensions().begin(), audioFileExtensions().end());
    extensions.insert(extensions.end(), midiFileExtensions().begin(), midiFileExtensions().end());
    return extensions;
}

void AudioListViewController::dropZoneDidReceive(const std::vector<std::filesystem::path>& urls) {
    std::vector<std::string> pathnames;
    for (const auto& url : urls) pathnames.push_back(url.string());
    startIngestionWithPathnames(pathnames);
}

std::unique_ptr<QMimeData> AudioListViewController::draggingItem() {
    if (model_.list().selectedIndexes.empty()) return nullptr;
    const int64_t row = model_.list().selectedIndexes.front();
    if (row < 0 || row >= static_cast<int64_t>(model_.list().filteredAudioMLItems.size())) return nullptr;
    const auto& item = model_.list().filteredAudioMLItems[static_cast<size_t>(row)];
    if (!item || !item->url) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(item->url->string()))});
    return data;
}

bool AudioListViewController::playgroundIsSelected() const {
    return shownCollectionURL_ && *shownCollectionURL_ == untitledCollectionFilename();
}

int64_t AudioListViewController::numberOfSelectedItems() const {
    return static_cast<int64_t>(tableView_->selectionModel()->selectedRows().size());
}

std::vector<int64_t> AudioListViewController::tableSelectedRows() const {
    std::vector<int64_t> rows;
    for (const QModelIndex& index : tableView_->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::optional<std::vector<AudioMLItemsList::ItemRef>> AudioListViewController::selectedAudioMLItems() const {
    const QModelIndex currentIndex = tableView_->selectionModel()->currentIndex();
    const bool currentSelected = currentIndex.isValid() && tableView_->selectionModel()->isRowSelected(currentIndex.row());
    return model_.selectedItems(tableSelectedRows(), currentSelected ? currentIndex.row() : -1);
}

std::optional<std::filesystem::path> AudioListViewController::clickedOrSelectedURL() const {
    AudioMLItemsList::ItemRef item = model_.itemAt(clickedRow_);
    if (!item) {
        const std::vector<int64_t> rows = tableSelectedRows();
        if (!rows.empty()) item = model_.itemAt(rows.front());
    }
    if (!item || !item->url) return std::nullopt;
    item->loadMetadataIfNeeded();
    return item->url;
}

void AudioListViewController::selectRows(const std::vector<int64_t>& rows) {
    isRestoringSelection_ = true;
    QItemSelection selection;
    for (const int64_t row : rows) {
        if (row < 0 || row >= model_.numberOfItems()) continue;
        const int r = static_cast<int>(row);
        selection.select(tableModel_->index(r, 0), tableModel_->index(r, tableModel_->columnCount() - 1));
    }
    tableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    isRestoringSelection_ = false;
}

void AudioListViewController::tableSelectionDidChange() {
    const std::vector<int64_t> rows = tableSelectedRows();
    model_.recordSelection(rows);
    model_.list().selectedIndexes = rows;
    // A selection put back after a reload is only recorded; what follows is for the person's own choices.
    if (isRestoringSelection_) return;
}

void AudioListViewController::reloadKeepingSelection() {
    const std::vector<int64_t> before = tableSelectedRows();
    tableView_->viewport()->update();
    if (before.empty()) return;
    selectRows(model_.selectionAfterReload(before));
}

void AudioListViewController::setRestoringBrowsePath(bool restoring) { restoringBrowsePath = restoring; }

void AudioListViewController::browseFolder(const std::string& path, bool history) {
    model_.browseTo(path, history);
    folderColumnBrowser_->showPath(path);
    Defaults::standard().setString("columnBrowserLastPath", path);
    loadFolder(path);
    updateBrowseBar();
    if (restoringBrowsePath) return;
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(
        this, [folder] { RecentFoldersStore::shared().record(folder); }, Qt::QueuedConnection);
}

void AudioListViewController::folderBrowserDidSelectPath(const std::string& path) {
    // The mode is set as a plain value: the scan set on show is left as it was.
    const ScanSet* scanSet = model_.showingScanSet;
    model_.browseTo(path, true);
    model_.showingScanSet = scanSet;
    Defaults::standard().setString("columnBrowserLastPath", path);
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(
        this, [folder] { RecentFoldersStore::shared().record(folder); }, Qt::QueuedConnection);
    loadFolder(path);
    updateBrowseBar();
}

}  // namespace tl
