#include "ui/library/AudioListViewController.h"

#include <QEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "library/AudioFileExtensions.h"
#include "library/BrowseBarState.h"
#include "library/LibraryFolderLoader.h"
#include "audio/conversion/AudioConversion.h"
#include "foundation/Settings.h"
#include "library/AudioMLItem.h"
#include "library/copy/SidebarGroups.h"
#include "platform/Log.h"
#include "px/PXQuickPreviewView.h"
#include "ui/browser/TLFolderColumnBrowser.h"
#include "ui/browser/TargetFoldersCopyModule.h"
#include "ui/shared/AnalyzingAudioAnimation.h"
#include "ui/conversion/BatchConvertCommand.h"
#include "ui/preferences/Preferences.h"
#include "ui/library/BrowseBar.h"
#include "ui/library/ListExportPanels.h"
#include "library/Exporter.h"

namespace tl {
namespace {

QPointer<AudioListViewController>& currentSlot() {
    static QPointer<AudioListViewController> current;
    return current;
}

}  // namespace

AudioListViewController::AudioListViewController(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    browseBar_ = new BrowseBar(this);
    layout->addWidget(browseBar_);
    split_ = new QSplitter(this);
    folderColumnBrowser_ = new TLFolderColumnBrowser(split_);
    auto* listPlace = new QWidget(split_);
    auto* listLayout = new QVBoxLayout(listPlace);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QLabel("The sound list is not in this build yet.", listPlace);
    list->setAlignment(Qt::AlignCenter);
    listLayout->addWidget(list);
    dropZoneView_ = new DropZoneView(listPlace);
    dropZoneView_->delegate = this;
    dropZoneView_->setMinimumHeight(140);
    listLayout->addWidget(dropZoneView_, 1);
    split_->addWidget(folderColumnBrowser_);
    split_->addWidget(listPlace);
    ColumnBrowserCenterSplitDelegate::install(split_);
    layout->addWidget(split_, 1);

    audioQuickPreview_ = new px::PXQuickPreviewView(this);
    audioQuickPreview_->setMinimumHeight(80);
    layout->addWidget(audioQuickPreview_);

    copyBar_ = new TargetFoldersCopyModule(this);
    layout->addWidget(copyBar_);
    copyBar_->setVisible(Settings::showFileManagerBar());

    // Over the drop zone, hidden until an analysis starts.
    analysisAnimationView_ = new AnalyzingAudioAnimation(dropZoneView_->rect(), dropZoneView_);
    analysisAnimationView_->hide();
    dropZoneView_->installEventFilter(this);

    LibraryFolderLoader::Hooks hooks;
    hooks.list = [this] { return list_.get(); };
    // The list's own extensions are all among the listing's fixed ones; the drop zone's wider set
    // (MIDI included) is not the list's.
    hooks.shownFolder = [this] { return currentBrowsePath; };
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
    browseBar_->apply(BrowseBarState::make(currentBrowsePath, root, browseBackStack.empty()));
}

void AudioListViewController::resetPreviewForNewList() {
    audioQuickPreview_->audioPlayerPause();
    audioQuickPreview_->setSoundWithFilename(std::nullopt);
    copyBar_->setVisible(false);
}

bool AudioListViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dropZoneView_ && event->type() == QEvent::Resize)
        analysisAnimationView_->setGeometry(dropZoneView_->rect());
    return QWidget::eventFilter(watched, event);
}

AudioListViewController::~AudioListViewController() = default;

AudioListViewController* AudioListViewController::current() { return currentSlot().data(); }

bool AudioListViewController::canPerformListCommand(const std::string& method) const {
    if (method == "toggleColumnBrowser" || method == "presentPreferences") return true;
    // The CSV export of the shown sounds (the menu rules keep it off with nothing selected).
    if (method == "export") return true;
    // Converting needs sounds to convert: with nothing selected the item stays disabled.
    if (method == "processConvertTo") return !list_->selectedIndexes.empty();
    return false;
}

void AudioListViewController::performListCommand(const std::string& method, const std::string& argument) {
    if (!canPerformListCommand(method)) return;
    if (method == "toggleColumnBrowser") toggleColumnBrowser();
    else if (method == "presentPreferences") presentPreferences();
    else if (method == "processConvertTo") processConvertTo(argument);
    else if (method == "export") Exporter(list_, listExportPanels(this)).exportList();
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
    for (const int64_t index : list_->selectedIndexes) {
        if (index < 0 || static_cast<size_t>(index) >= list_->filteredAudioMLItems.size()) continue;
        const auto& item = list_->filteredAudioMLItems[static_cast<size_t>(index)];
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

void AudioListViewController::newCollection() { list_ = std::make_shared<AudioMLItemsList>(); }

void AudioListViewController::setCollectionWithAudioMLItemList(std::shared_ptr<AudioMLItemsList> list) {
    if (list) list_ = std::move(list);
}

void AudioListViewController::didOpenCollectionWithUrl(const std::filesystem::path& url) { shownCollectionURL_ = url; }

void AudioListViewController::didSaveCollectionAsUrl(const std::filesystem::path& url) {
    shownCollectionURL_ = url;
    list_->needsToSave = false;
}

bool AudioListViewController::revealOpenedWithPathnames(const std::vector<std::string>& pathnames) {
    std::vector<int64_t> rows;
    for (const std::string& pathname : pathnames) {
        const std::filesystem::path path(pathname);
        bool found = false;
        for (size_t row = 0; row < list_->filteredAudioMLItems.size(); ++row) {
            const auto& item = list_->filteredAudioMLItems[row];
            if (item && item->url && *item->url == path) {
                rows.push_back(static_cast<int64_t>(row));
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    if (rows.empty()) return false;
    list_->selectedIndexes = std::move(rows);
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
    if (list_->selectedIndexes.empty()) return nullptr;
    const int64_t row = list_->selectedIndexes.front();
    if (row < 0 || row >= static_cast<int64_t>(list_->filteredAudioMLItems.size())) return nullptr;
    const auto& item = list_->filteredAudioMLItems[static_cast<size_t>(row)];
    if (!item || !item->url) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(item->url->string()))});
    return data;
}

bool AudioListViewController::playgroundIsSelected() const {
    return shownCollectionURL_ && *shownCollectionURL_ == untitledCollectionFilename();
}

}  // namespace tl
