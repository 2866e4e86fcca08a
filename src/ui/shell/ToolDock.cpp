#include "ui/shell/ToolDock.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <map>

#include "platform/Defaults.h"
#include "remote/UsageStats.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveSchemeStore.h"
#include "ui/hive/HiveSchemed.h"
#include "ui/shell/InToolDock.h"
#include "ui/shell/LaunchHooks.h"
#include "ui/shell/RoomContent.h"
#include "ui/shell/RoomWindow.h"
#include "ui/shell/ToolDockState.h"
#include "ui/shell/ToolDockView.h"
#include "ui/shell/VessaStrip.h"
#include "ui/workspace/WorkspaceStore.h"

namespace tl {

using namespace dock;

namespace dock {
DockState& state() {
    static DockState held;
    return held;
}
}  // namespace dock

namespace {

// No room lowers the window's minimum height below this (points).
constexpr int leastMinimumHeight = 640;

// Lays the content view out again whenever it changes size.
class ContentResizeWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) ToolDock::layoutMainWindow();
        return QObject::eventFilter(watched, event);
    }
};

QWidget* makeRoomView(Room room, QWidget* container) {
    const RoomTool tool = *roomContentKind(room);
    auto* view = new HiveSchemed(HiveSchemeStore::shared(), [tool] { return new RoomContent(tool); }, container);
    setInToolDock(view, true);
    return view;
}

void showPopOutItemFor(Room room) {
    if (state().popOutItem) state().popOutItem->setVisible(room != Room::library);
}

}  // namespace

bool ToolDock::isInstalled() { return state().dockView != nullptr; }

QMainWindow* ToolDock::mainWindow() { return state().window; }
QWidget* ToolDock::dockView() { return state().dockView; }
QWidget* ToolDock::roomContainer() { return state().roomContainer; }
QWidget* ToolDock::libraryView() { return state().library; }
QWidget* ToolDock::pane() { return state().pane; }
QAction* ToolDock::paneMenuItem() { return state().paneMenuItem; }

QWidget* ToolDock::roomView(Room room) {
    const auto found = state().roomViews.find(room);
    return found == state().roomViews.end() ? nullptr : found->second.data();
}

int ToolDock::dockWidth() { return Defaults::standard().boolValue(compactKey, false) ? 44 : 64; }

void ToolDock::installIn(QMainWindow& window, QWidget& libraryView) {
    DockState& held = state();
    QWidget* content = window.centralWidget();
    if (!content || isInstalled()) return;
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    LaunchHooks::scheduleHelpPdf(arguments);

    held.window = &window;
    applyWindowLook();
    QObject::connect(&HiveSchemeStore::shared(), &HiveSchemeStore::schemeChanged, &window,
                     [] { applyWindowLook(); });

    ToolDockModel& model = ToolDockModel::shared();
    // Children paint in creation order, so back to front: Library view, room container, dock.
    held.roomContainer = new QWidget(content);
    held.roomContainer->setObjectName("toolDockRoomContainer");
    held.roomContainer->hide();
    held.dockView = new ToolDockView(model, HiveSchemeStore::shared(), WorkspaceStore::shared(), content);
    held.dockView->show();
    libraryView.stackUnder(held.roomContainer);
    held.library = &libraryView;
    held.content = content;
    // From here on the dock decides the smallest size of the window, room by room.
    window.setMinimumSize(0, 0);
    content->installEventFilter(new ContentResizeWatch(content));

    const Defaults& defaults = Defaults::standard();
    model.setCompact(defaults.boolValue(compactKey, false));
    model.setVessaVisible(defaults.boolValue(paneKey, false));
    LaunchHooks::scheduleStartupWork();
    if (model.vessaVisible()) showPane();
    layoutMainWindow();
    model.start();
    // A room's assistant strip opens the whole conversation in the dock's pane from now on.
    setToolDockPaneOpener([] { setVessaPaneVisible(true); });

    const auto stored = roomFromRawValue(defaults.stringValue(roomKey).value_or(""));
    if (stored && *stored != Room::library && *stored != Room::phylo) select(*stored, false);
    else updateMinimumSize();
    LaunchHooks::scheduleLocalModelChecks();
}

void ToolDock::applyWindowLook() {
    // A Qt window's title bar belongs to the window manager; the look reaches the window's ground.
    QMainWindow* window = state().window;
    if (!window) return;
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, HiveScheme::current().ground);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

void ToolDock::layoutMainWindow() {
    DockState& held = state();
    if (!held.content || !held.dockView) return;
    const int width = held.content->width();
    const int height = held.content->height();
    const int rail = dockWidth();
    const int paneShown = held.pane && ToolDockModel::shared().vessaVisible() ? paneWidth : 0;
    held.dockView->setGeometry(0, 0, rail, height);
    const QRect room(rail, 0, std::max(0, width - rail - paneShown), height);
    if (held.library) held.library->setGeometry(room);
    if (held.roomContainer) {
        held.roomContainer->setGeometry(room);
        // Children of a widget are clipped to it; each hosted view fills the container.
        for (QWidget* child : held.roomContainer->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setGeometry(held.roomContainer->rect());
    }
    if (held.pane) held.pane->setGeometry(width - paneShown, 0, paneShown, height);
    layoutPane();
}

QSize ToolDock::minimumRoomSize(Room room) {
    switch (room) {
    case Room::library: return {900, 640};
    case Room::midi: return {900, 560};
    case Room::sounds: return {760, 460};
    case Room::phylo: return {900, 640};
    case Room::dj: return {900, 620};
    case Room::instruments: return {680, 460};
    case Room::sampler: return {760, 520};
    case Room::arranger: return {760, 480};
    case Room::tracks: return {720, 360};
    case Room::nodes: return {780, 420};
    case Room::spiral: return {360, 360};
    }
    return {900, 640};
}

void ToolDock::updateMinimumSize() {
    DockState& held = state();
    if (!held.window || !held.content) return;
    const QSize room = minimumRoomSize(ToolDockModel::shared().current());
    const int width =
        room.width() + dockWidth() + (ToolDockModel::shared().vessaVisible() ? paneWidth : 0);
    const int height = std::max(room.height(), leastMinimumHeight);
    held.content->setMinimumSize(width, height);
    // Grow a window that is now too small, by what its content lacks; a larger one keeps its size.
    const int wider = std::max(0, width - held.content->width());
    const int higher = std::max(0, height - held.content->height());
    if (wider > 0 || higher > 0) held.window->resize(held.window->width() + wider, held.window->height() + higher);
}

void ToolDock::select(Room room, bool bringToFront) {
    DockState& held = state();
    const std::string raw = roomRawValue(room);
    UsageStats::count("room." + raw);
    WorkspaceStore& workspaces = WorkspaceStore::shared();
    if (room != Room::sampler && !workspaces.isOnRail(raw)) workspaces.reveal(raw);

    if (!isInstalled() || !held.library) {
        openRoomWindow(room);
        return;
    }
    if (room == Room::phylo) {
        openRoomWindow(room);
        return;
    }
    if (room != Room::library) {
        QPointer<QWidget>& view = held.roomViews[room];
        if (!view) view = makeRoomView(room, held.roomContainer);
        for (QWidget* child : held.roomContainer->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != view) child->hide();
        view->setGeometry(held.roomContainer->rect());
        view->show();
        layoutPane();
        held.library->hide();
        held.roomContainer->show();
    } else {
        held.roomContainer->hide();
        held.library->show();
    }
    ToolDockModel::shared().setCurrent(room);
    showPopOutItemFor(room);
    Defaults::standard().setString(roomKey, raw);
    updateMinimumSize();
    if (bringToFront && held.window) {
        held.window->show();
        held.window->raise();
        held.window->activateWindow();
    }
}

void ToolDock::showRoom(const std::string& rawValue) {
    if (const auto room = roomFromRawValue(rawValue)) select(*room, true);
}

std::vector<Room> ToolDock::railRooms() {
    const WorkspaceStore& workspaces = WorkspaceStore::shared();
    std::vector<Room> onRail, every;
    size_t inWorkspace = 0;
    for (const Room room : allRooms()) {
        if (room == Room::phylo || room == Room::sampler) continue;
        every.push_back(room);
        const std::string raw = roomRawValue(room);
        if (room == Room::library || workspaces.current().rooms.count(raw)) ++inWorkspace;
        if (workspaces.isOnRail(raw)) onRail.push_back(room);
    }
    // A workspace of the Library alone steps through every room. Whether it does is decided by the
    // workspace, not by the rooms revealed on the way: otherwise the first step would reveal a room
    // and every later step would only go back and forth between that room and the Library.
    return inWorkspace >= 2 ? onRail : every;
}

void ToolDock::step(int delta) {
    const std::vector<Room> rooms = railRooms();
    const auto found = std::find(rooms.begin(), rooms.end(), ToolDockModel::shared().current());
    if (found == rooms.end()) {
        select(Room::library, true);
        return;
    }
    const int count = static_cast<int>(rooms.size());
    const int index = static_cast<int>(found - rooms.begin());
    select(rooms[static_cast<size_t>(((index + delta) % count + count) % count)], true);
}

void ToolDock::nextRoom() { step(+1); }
void ToolDock::previousRoom() { step(-1); }

void ToolDock::toggleCompact() {
    Defaults& defaults = Defaults::standard();
    defaults.setBool(compactKey, !defaults.boolValue(compactKey, false));
    ToolDockModel::shared().setCompact(defaults.boolValue(compactKey, false));
    layoutMainWindow();
    // The dock's width is part of the smallest window.
    updateMinimumSize();
}

void ToolDock::keepCurrentOnRail() {
    ToolDockModel& model = ToolDockModel::shared();
    const Room current = model.current();
    WorkspaceStore& workspaces = WorkspaceStore::shared();
    if (current != Room::sampler && !workspaces.isOnRail(roomRawValue(current))) workspaces.reveal(roomRawValue(current));
    if (state().dockView) state().dockView->update();
}

void ToolDock::registerPopOutToolbarItem(QAction* item) {
    state().popOutItem = item;
    showPopOutItemFor(ToolDockModel::shared().current());
}

}  // namespace tl
