#include "app/AppDelegate.h"

#include <QMenuBar>

#include "app/Appearance.h"
#include "app/FinderSelectionMenu.h"
#include "app/FolderAccessPanel.h"
#include "app/MainWindow.h"
#include "app/NetworkVolumeMenu.h"
#include "app/ToolCatalogue.h"
#include "app/UpdateMenu.h"
#include "foundation/MainThreadWatchdog.h"
#include "foundation/MoveToApplications.h"
#include "foundation/NetworkVolumeManager.h"
#include "foundation/OutputBufferFrames.h"
#include "foundation/ProgramFolders.h"
#include "foundation/SessionStore.h"
#include "mcp/AgentHistory.h"
#include "remote/UsageStats.h"
#include "tracks/AssemblyLog.h"

namespace tl {

AppDelegate::AppDelegate(MainWindow& window) : window_(window) {
    // The program is dark throughout, whatever the desktop's theme.
    updateAppearnence();
}

void AppDelegate::applyEnvironmentSwitches() {
    // The services that foundation code reports to but may not depend on are connected here.
    AgentHistory::shared().setHistoryFolder(documentsBase() / "Tonalith/History");
    SessionStore::shared().setTracksAssemblySource([] {
        const AssemblyLog& log = AssemblyLog::shared();
        return TracksAssembly{log.title, log.assembledAt};
    });
    MainThreadWatchdog::setUsageCounter([](const std::string& key) { UsageStats::count(key); });
    FolderAccessPanel::install();
}

bool AppDelegate::applicationWillFinishLaunching() {
    applyEnvironmentSwitches();
    applyAudioBufferFramesAtLaunch();
    if (!awakeFromLaunch()) return false;
    catalogue_ = assembleToolCatalogue();
    return true;
}

bool AppDelegate::awakeFromLaunch() {
    NetworkVolumeManager::shared().mountAllRemembered();
    installNetworkVolumeMenuItem(window_.fileMenu());
    if (MoveToApplications::offerIfNeeded() == MoveToApplications::moving) return false;
    UpdateMenu::startup(window_.menuBar());
    FinderSelectionMenu::startup(window_.menuBar());
    UsageStats::shared().startup();
    SessionController::startup();
    MainThreadWatchdog::startup();
    return true;
}

void AppDelegate::applicationWillTerminate() {
    UsageStats::shared().save();
    AgentHistory::shared().flush(2.0);
}

}  // namespace tl
