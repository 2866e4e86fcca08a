// The assistant pane beside the rooms, rooms in windows of their own, the dock's menu items and
// the activation of a dock entry.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "platform/Defaults.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveSchemeStore.h"
#include "ui/hive/HiveSchemed.h"
#include "ui/shared/MenuItemAction.h"
#include "ui/shell/InToolDock.h"
#include "ui/shell/RoomContent.h"
#include "ui/shell/RoomWindow.h"
#include "ui/shell/ToolDock.h"
#include "ui/shell/ToolDockSources.h"
#include "ui/shell/ToolDockState.h"

namespace tl {

using namespace dock;

namespace {

QMenu* topMenu(QMenuBar& menuBar, const QString& title) {
    for (QAction* item : menuBar.actions())
        if (item->text() == title) return item->menu();
    return nullptr;
}

void titlePaneItem() {
    if (QAction* item = state().paneMenuItem)
        item->setText(ToolDockModel::shared().vessaVisible() ? "Hide Vessa Pane" : "Show Vessa Pane");
}

}  // namespace

void ToolDock::setVessaPaneVisible(bool visible) {
    DockState& held = state();
    if (!isInstalled()) {
        openAssistantWindow();
        return;
    }
    ToolDockModel::shared().setVessaVisible(visible);
    Defaults::standard().setBool(paneKey, visible);
    titlePaneItem();
    if (!visible) {
        if (held.pane) held.pane->hide();
    } else {
        showPane();
    }
    layoutMainWindow();
    updateMinimumSize();
    if (held.window) {
        held.window->raise();
        held.window->activateWindow();
    }
}

void ToolDock::toggleVessa() { setVessaPaneVisible(!ToolDockModel::shared().vessaVisible()); }

void ToolDock::showPane() {
    DockState& held = state();
    if (!held.content) return;
    if (held.pane) {
        held.pane->show();
        held.pane->raise();
        return;
    }
    held.pane = new QWidget(held.content);
    held.pane->setObjectName("toolDockVessaPane");
    QPalette palette = held.pane->palette();
    palette.setColor(QPalette::Window, HiveScheme::current().ground);
    held.pane->setPalette(palette);
    held.pane->setAutoFillBackground(true);
    auto* chat = new HiveSchemed(HiveSchemeStore::shared(), [] { return new RoomContent(RoomTool::vessa); }, held.pane);
    chat->setMinimumWidth(paneWidth);
    setInToolDock(chat, true);
    // In front of the room and the rail.
    held.pane->raise();
    held.pane->show();
}

void ToolDock::layoutPane() {
    if (QWidget* pane = state().pane)
        for (QWidget* child : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(pane->rect());
}

bool ToolDock::isPaneShowing() {
    const DockState& held = state();
    return isInstalled() && ToolDockModel::shared().vessaVisible() && held.pane && !held.pane->isHidden();
}

void ToolDock::openRoomWindow(Room room) {
    if (room == Room::library) {
        if (QMainWindow* window = state().window) {
            window->show();
            window->raise();
            window->activateWindow();
        }
        return;
    }
    if (room == Room::phylo) {
        showNotInThisBuildWindow(explorerWindowTitle);
        return;
    }
    showRoomWindow(*roomContentKind(room));
}

void ToolDock::openAssistantWindow() { showAssistantWindow(); }

void ToolDock::popOut() {
    const Room current = ToolDockModel::shared().current();
    if (current == Room::library) return;
    openRoomWindow(current);
    select(Room::library, false);
}

void ToolDock::installPaneMenuItem(QMenuBar& menuBar) {
    installWindowMenuItems(menuBar);
    QMenu* view = topMenu(menuBar, "View");
    if (!view || state().paneMenuItem) return;
    auto* item = new QAction("Hide Vessa Pane", view);
    item->setShortcut(QKeySequence("Ctrl+Alt+L"));
    QObject::connect(item, &QAction::triggered, [] { togglePaneFromMenu(); });
    MenuItemAction::tag(*item, paneMenuAction);
    QAction* before = nullptr;
    const QList<QAction*> items = view->actions();
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->text() == "Show File Manager Bar") before = i + 1 < items.size() ? items[i + 1] : nullptr;
    view->insertAction(before, item);
    state().paneMenuItem = item;
    titlePaneItem();
}

void ToolDock::installWindowMenuItems(QMenuBar& menuBar) {
    QMenu* window = topMenu(menuBar, "Window");
    if (!window) return;
    for (const QAction* item : window->actions())
        if (item->text() == "Synthesizer Sampler") return;
    QAction* top = window->actions().isEmpty() ? nullptr : window->actions().first();
    for (const WindowMenuItem& entry : windowMenuItems()) {
        auto* item = new QAction(entry.title, window);
        QObject::connect(item, &QAction::triggered, [perform = entry.perform] { perform(); });
        MenuItemAction::tag(*item, entry.action);
        window->insertAction(top, item);
    }
    // Filled by the workspace menu once workspaces can be chosen; until then it stays empty.
    auto* workspace = new QMenu("Workspace", window);
    window->insertMenu(top, workspace);
    window->insertSeparator(top);
}

const std::vector<ToolDock::WindowMenuItem>& ToolDock::windowMenuItems() {
    static const std::vector<WindowMenuItem> items = {
        {"Synthesizer Sampler", "showSamplerFromMenu:", &showSamplerFromMenu},
        {"Metadata", "showMetadataFromMenu:", &showMetadataFromMenu},
        {"Song Map", "showSongMapFromMenu:", &showSongMapFromMenu},
    };
    return items;
}

void ToolDock::showSamplerFromMenu() { select(Room::sampler, true); }

// The Song Map and the Metadata panel are not in this build: their windows say so.
void ToolDock::showSongMapFromMenu() { showNotInThisBuildWindow("Song Map"); }
void ToolDock::showMetadataFromMenu() { showNotInThisBuildWindow("Metadata"); }

void ToolDock::activateTool(const ToolDockModel::Tool& tool, bool openSeparately) {
    if (qApp) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isWindow() || !widget->isVisible()) continue;
            if (!tool.matches || !tool.matches(describeWindow(*widget))) continue;
            if (tool.room == Room::library) {
                select(Room::library, true);
            } else {
                widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
                widget->raise();
                widget->activateWindow();
            }
            return;
        }
    }
    if (!tool.room) {
        if (openSeparately) openAssistantWindow();
        else setVessaPaneVisible(!ToolDockModel::shared().vessaVisible());
        return;
    }
    if (openSeparately && *tool.room != Room::library) openRoomWindow(*tool.room);
    else select(*tool.room, true);
}

}  // namespace tl
