#include "app/AppDelegate.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "app/Appearance.h"
#include "app/CollectionDocuments.h"
#include "app/MainMenu.h"
#include "app/MenuActions.h"
#include "app/MenuAdditions.h"
#include "app/MenuActionRegistry.h"
#include "app/QuitSequence.h"
#include "app/FinderSelectionMenu.h"
#include "app/FolderAccessPanel.h"
#include "app/MainWindow.h"
#include "app/ModelDetailsMenu.h"
#include "app/NetworkVolumeMenu.h"
#include "app/ToolCatalogue.h"
#include "app/UpdateMenu.h"
#include "analysis/AnalysisDB.h"
#include "audio/InputCapture.h"
#include "audio/OutputBufferTargets.h"
#include "audio/devices/DeviceOutputHub.h"
#include "audio/routing/AudioOutputDevice.h"
#include "foundation/FSTimeout.h"
#include "foundation/MainThreadWatchdog.h"
#include "foundation/MoveToApplications.h"
#include "foundation/NetworkVolumeManager.h"
#include "foundation/OutputBufferFrames.h"
#include "foundation/ProgramFolders.h"
#include "foundation/SessionStore.h"
#include "foundation/Settings.h"
#include "library/scan/FolderScanManager.h"
#include "mcp/AgentActivityLog.h"
#include "metadata/EmbeddedMetadata.h"
#include "metadata/FeatureFlags.h"
#include "mcp/AgentHistory.h"
#include "mcp/MCPServer.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Queue.h"
#include "px/PXSettings.h"
#include "remote/UsageStats.h"
#include "tracks/AssemblyLog.h"
#include "ui/agent/AgentActivityWindow.h"
#include "ui/audio/AudioDeviceMenus.h"
#include "ui/audio/BluetoothAlertSheet.h"
#include "ui/audio/RecordingPanel.h"
#include "ui/library/AudioFileManagerDialogs.h"
#include "ui/browser/TLFolderColumnBrowser.h"
#include "ui/library/AudioListViewController.h"
#include "ui/processing/ProgressPanelBridge.h"
#include "ui/preferences/Preferences.h"
#include "ui/preferences/QuitGuard.h"
#include "ui/shell/ToolDock.h"
#include "ui/splash/SplashWindowController.h"
#include "ui/widgets/AlertView.h"
#include "ui/tags/TagsWindowController.h"
#include "ui/widgets/HexKeyboardWindow.h"
#include "ui/library/LibraryPreviewPane.h"

namespace tl {

AppDelegate::AppDelegate(MainWindow& window) : window_(window) {
    // The program is dark throughout, whatever the desktop's theme.
    updateAppearnence();
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applyEnvironmentSwitches() {
    // The services that foundation code reports to but may not depend on are connected here.
    AgentHistory::shared().setHistoryFolder(documentsBase() / "Tonalith/History");
    AgentHistory::SongServices songs;  // the rest stays standard until the project store takes them over
    songs.projectsFolder = [] { return std::optional<std::filesystem::path>(documentsBase() / "Tonalith/Projects"); };
    AgentHistory::shared().setSongServices(std::move(songs));
    AgentActivityLog::setActivityFile(documentsBase() / "Tonalith/Sessions/current/activity.json");
    AgentActivityLog::setUsageCounter([](const std::string& key) { UsageStats::count(key); });
    SessionStore::shared().setTracksAssemblySource([] {
        const AssemblyLog& log = AssemblyLog::shared();
        return TracksAssembly{log.title, log.assembledAt};
    });
    MainThreadWatchdog::setUsageCounter([](const std::string& key) { UsageStats::count(key); });
    FolderAccessPanel::install();
    px::PXSettings::setAlertPresenter([](const std::string& title, const std::string& message) {
        AlertView::showSheetWithTitle(QString::fromStdString(title), QString::fromStdString(message), "OK");
    });
    // The audio layer: live input through the device layer, and the buffer-size setting applied to
    // the one output stream.
    InputCapture::install(&sharedInputCapture());
    installOutputBufferTargets();
    // File processing reports on the shared progress panel.
    installProcessProgressPanel();
    // Copy, move and Trash batches ask through the program's dialogs.
    installAudioFileManagerDialogs();
    // A converted WAV or AIFF file keeps the program's own fields of its source.
    EmbeddedMetadata::installConversionCarrier();
}

void AppDelegate::noteLaunchStep(const char* step) {
    if (launchStepRecorder_) launchStepRecorder_(step);
}

bool AppDelegate::applicationWillFinishLaunching() {
    applyEnvironmentSwitches();
    noteLaunchStep("environment switches");
    // What killed runs left half written; a walk over whole folder trees, so off the main thread.
    Queue::named("leftover-temporaries").async([] {
        if (const size_t removed = removeLeftoverTemporaries(); removed > 0)
            log("AppDelegate", "removed " + std::to_string(removed) + " temporaries left by interrupted writes");
    });
    noteLaunchStep("leftover temporaries queued");
    const bool awake = awakeFromLaunch();
    // The menu additions are made even when a move of the program cut the awake step short.
    installMenuActions();
    noteLaunchStep("menu additions");
    return awake;
}

bool AppDelegate::awakeFromLaunch() {
    // Live Listening is switched off in every build, so its item leaves the Window menu.
    if (!FSManager::isLiveListeningEnabled())
        if (QAction* liveListening = window_.liveListeningMenuItem())
            if (auto* menu = qobject_cast<QMenu*>(liveListening->parent())) menu->removeAction(liveListening);
    NetworkVolumeManager::shared().mountAllRemembered();
    installNetworkVolumeMenuItem(window_.fileMenu());
    noteLaunchStep("network volumes");
    if (MoveToApplications::offerIfNeeded() == MoveToApplications::moving) return false;
    noteLaunchStep("move offer");
    // Every engine plays on the chosen output device from here on.
    AudioOutputDevice::install();
    noteLaunchStep("output device routing");
    ToolDock::installPaneMenuItem(*window_.menuBar());
    noteLaunchStep("pane menu item");
    UpdateMenu::startup(window_.menuBar());
    noteLaunchStep("updater");
    FinderSelectionMenu::startup(window_.menuBar());
    noteLaunchStep("companion");
    TagsWindowController::startup(window_.menuBar());
    noteLaunchStep("tags window item");
    SessionController::startup();
    noteLaunchStep("session store");
    MainThreadWatchdog::startup();
    noteLaunchStep("watchdog");
    UsageStats::shared().startup();
    noteLaunchStep("usage counters");
    // A developer window: on the menu only in builds that switch the developer windows on.
    if (FeatureFlags::devWindowsEnabled()) installAgentActivityMenuItem(window_.windowMenu());
    ModelDetailsMenu::startup(window_);
    installAudioDeviceMenus(window_.applicationMenu());
    installRecordingPanels(window_);
    startBluetoothOutputAlert(window_);
    noteLaunchStep("menu items of other areas");
    SplashWindowController::showAtLaunch();
    noteLaunchStep("splash");
    catalogue_ = assembleToolCatalogue();
    // The endpoint serves the catalogue from the moment the Library is up.
    MCPServer& server = MCPServer::shared();
    server.setUsageCounter([](const std::string& key) { UsageStats::count(key); });
    server.start(catalogue_, mcpPort_);
    noteLaunchStep("tool catalogue and endpoint");
    installLibraryInDock();
    return true;
}

void AppDelegate::openFiles(const std::vector<std::string>& paths) {
    if (window_.isMinimized()) window_.showNormal();
    window_.raise();
    window_.activateWindow();
    if (collections_) collections_->openFiles(paths);
    else for (const std::string& path : paths) log("AppDelegate", "asked to open before launching finished: " + path);
}

void AppDelegate::installLibraryInDock() {
    // The Library view, kept for the life of the process, wrapped by the tool dock; the room shown
    // at the last quit returns.
    auto* library = new AudioListViewController(window_.centralWidget());
    library_ = library;
    QObject::connect(library->previewPane(), &LibraryPreviewPane::openHexKeyboard, library,
                     [this] { showHexKeyboardWindow(); });
    ToolDock::installIn(window_, *library);
    noteLaunchStep("library in the tool dock");
    collections_ = std::make_unique<CollectionDocuments>(*library, &window_);
    // The keyboard comes back when the person left it open (it is open on a first run).
    if (Settings::showKeyboard()) showHexKeyboardWindow();
    // The working collection of the last run comes back, unless the folder browser is what shows.
    if (!library->isColumnBrowserVisible()) {
        collections_->openCollectionURL(Settings::mostRecentCollectionURL());
        noteLaunchStep("last collection reopened");
    }

    QuitSequence::Services services;
    // No editor in this build keeps unsaved changes and there is no confirm-before-quitting
    // setting, so the editors' guard lets every quit through and has no decisions to keep.
    services.hasUnsavedEditors = [] { return false; };
    services.resolveUnsavedEditors = [] { return true; };
    services.confirmWillAskToSave = [](bool) { return true; };
    services.setBypass = [](bool bypass) { QuitGuard::setBypass(bypass); };
    services.forgetDecisions = [] {};
    services.showSaveSheet = [this](std::function<void(int)> completion) {
        AlertView::showSheetWithTitle("Tonalith", "Save changes before quitting?", "Save", QString("Don't Save"),
                                      QString("Cancel"), &window_, [completion](int response) {
                                          // A sheet that went away unanswered cancels the quit.
                                          completion(response == AlertView::abortResponse ? QuitSequence::cancelResponse
                                                                                          : response);
                                      });
    };
    services.showError = [this](const std::string& message) {
        AlertView::showSheetWithTitle("Tonalith", QString::fromStdString(message), "OK", std::nullopt, std::nullopt, &window_);
    };
    services.cancelScans = [] { ScanQuit::cancelScans(); };
    // Asked again from the event loop, after the sheet has closed.
    services.terminate = [this] { QMetaObject::invokeMethod(qApp, [this] { requestQuit(); }, Qt::QueuedConnection); };
    quitSequence_ = std::make_unique<QuitSequence>(*library, *collections_, std::move(services));
    window_.setQuitHandler([this] { requestQuit(); });
}

void AppDelegate::installMenuActions() {
    // The Library may be missing when a move of the program cut the launch short: then the list
    // reads as empty and the items that need it stay disabled.
    menuActions_ = new MenuActionRegistry(
        [this] {
            MenuListState state;
            if (!library_) return state;
            state.numberOfSelectedItems = static_cast<int64_t>(library_->selectedItemIndexs().size());
            state.allItemsCount = static_cast<int64_t>(library_->allItems().size());
            // No folder listing can be rescanned from the list in this build.
            state.canRescanCurrentFolder = false;
            // The browser stands beside the list here, so its item shows whether it is shown.
            state.isColumnBrowserVisible = library_->columnBrowserShown();
            return state;
        },
        &window_);
    MenuActionRegistry& actions = *menuActions_;
    defineMenuActions(actions, MenuActionOwners{&window_, library_, collections_.get()});
    actions.define("HexKeyboardWindow:", [this](QAction&) { showHexKeyboardWindow(); });
    QMenuBar& menuBar = *window_.menuBar();
    actions.adopt(menuBar);
    MenuAdditions::apply(menuBar, actions, FeatureFlags::devBuild());
    for (QAction* item : window_.fileMenu()->actions())
        if (collections_ && item->menu() && item->text() == MainMenu::openRecentTitle)
            installOpenRecentMenu(*item->menu(), actions, *collections_);
    actions.validateBeforeShowing(menuBar);
    actions.validateAll();
}

void AppDelegate::showHexKeyboardWindow() {
    if (!hexKeyboardWindowController_) hexKeyboardWindowController_ = HexKeyboardWindowController::create();
    hexKeyboardWindowController_->showWindow();
}

void AppDelegate::requestQuit() {
    if (!quitSequence_ || quitSequence_->applicationShouldTerminate() == QuitSequence::Reply::terminateNow)
        QApplication::quit();
}

void AppDelegate::applicationWillTerminate() {
    MCPServer::shared().stop();
    // A quit the quit sequence approved has saved the playground already; a quit that came
    // another way (a stop signal) saves it here, so it is written once either way.
    if (collections_ && !(quitSequence_ && quitSequence_->quitApproved())) collections_->saveBinIfNeeded();
    // A deep scan would otherwise go on walking while the program quits.
    ScanQuit::cancelScans();
    // Analyses and classifications recorded in the last second are still pending; write them now.
    AnalysisDB::shared().commit();
    UsageStats::shared().save();
    AgentHistory::shared().flush(2.0);
}

}  // namespace tl
