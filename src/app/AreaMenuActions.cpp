#include "app/AreaMenuActions.h"

#include <QAction>

#include "app/FinderSelectionMenu.h"
#include "app/MainWindow.h"
#include "app/MenuActionRegistry.h"
#include "app/NetworkVolumeMenu.h"
#include "app/UpdateMenu.h"
#include "audio/routing/AudioInputDevice.h"
#include "audio/routing/AudioOutputDevice.h"
#include "foundation/AppUpdater.h"
#include "ui/audio/AudioDeviceMenus.h"
#include "ui/shell/ToolDock.h"

namespace tl {
namespace {

std::string deviceOf(const QAction& item) { return item.data().toString().toStdString(); }

}  // namespace

void defineAreaMenuActions(MenuActionRegistry& actions, MainWindow& window) {
    MainWindow* const owner = &window;
    actions.define("terminate:", [owner](QAction&) { owner->requestQuit(); });
    actions.define("performMiniaturize:", [owner](QAction&) { owner->showMinimized(); });

    actions.define(UpdateMenu::actionName, [](QAction&) { AppUpdater::checkForUpdates(); });
    actions.define(mountNetworkVolumeAction,
                   [owner](QAction&) { promptAndMount(NetworkVolumeManager::shared(), owner, nullptr); });

    actions.define(FinderSelectionMenu::openAction, [owner](QAction&) { FinderSelectionMenu::openPanel(owner); });
    actions.define(FinderSelectionMenu::loginAction, [owner](QAction&) { FinderSelectionMenu::toggleLogin(owner); });
    actions.defineCheckState(FinderSelectionMenu::loginAction,
                             [](const QAction&) { return FinderSelectionMenu::opensAtLogin(); });

    actions.define(chooseOutputDeviceAction,
                   [](QAction& item) { AudioOutputDevice::chooseOutputDevice(deviceOf(item)); });
    actions.defineCheckState(chooseOutputDeviceAction,
                             [](const QAction& item) { return deviceOf(item) == chosenOutputDevice(); });
    actions.define(chooseInputDeviceAction, [](QAction& item) { AudioInputDevice::setName(deviceOf(item)); });
    actions.defineCheckState(chooseInputDeviceAction,
                             [](const QAction& item) { return deviceOf(item) == chosenInputDevice(); });

    actions.define(ToolDock::paneMenuAction, [](QAction&) { ToolDock::togglePaneFromMenu(); });
    for (const ToolDock::WindowMenuItem& entry : ToolDock::windowMenuItems())
        actions.define(entry.action, [perform = entry.perform](QAction&) { perform(); });
}

}  // namespace tl
