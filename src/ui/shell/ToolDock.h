#pragma once
// The tool dock: wraps the main window's Library view in a rail of room buttons on the left, a
// room container that shows one room at a time in place of the Library, and, on request, the
// assistant pane on the right. Rooms, menus, agent tools and the dock's own buttons show a room
// through `select`; every room's view is built on its first selection and kept for the life of
// the process, so a room keeps its state across visits. The dock is installed once and has no
// instances: all of it is static. Main thread only.
//
// The content view is laid out by hand (dock width 64 points, 44 when compact; pane 440 points):
//   dock (0, 0, dock, H) | Library and room container (dock, 0, W - dock - pane, H) | pane.
// Remembered across launches: "ToolDockRoom" (the room shown), "ToolDockCompact" and
// "ToolDockVessaPane" (the assistant pane shown).
#include <QSize>

#include <filesystem>
#include <string>
#include <vector>

#include "ui/shell/Room.h"
#include "ui/shell/ToolDockModel.h"

class QAction;
class QMainWindow;
class QMenuBar;
class QWidget;

namespace tl {

class ToolDock {
public:
    ToolDock() = delete;

    // ---- installation and room switching ----
    // Wraps `libraryView`, a child of the window's central widget, in the dock. Does nothing when
    // the window has no central widget or the dock is already installed.
    static void installIn(QMainWindow& window, QWidget& libraryView);
    static bool isInstalled();

    // The plug-in crash notice: a sheet on the main window naming the plug-ins (display names, at
    // least one, in the validation store's order) that crashed the last run while loading and now
    // run apart. Nothing when the window is gone or hidden; never retried.
    static void showQuarantineNotice(const std::vector<std::string>& names);

    // Shows a room in the main window and records it as current; the explorer always opens in its
    // own window, and without an installed dock every room does.
    static void select(Room room, bool bringToFront);
    // Selects the room of that raw value and brings the main window forward; other text does nothing.
    static void showRoom(const std::string& rawValue);
    static void nextRoom();
    static void previousRoom();
    static void step(int delta);
    // The rooms the rail shows, in room order (never the explorer or the sampler).
    static std::vector<Room> railRooms();

    static void toggleCompact();
    // After a workspace change: the current room stays reachable on the rail.
    static void keepCurrentOnRail();
    // The Library toolbar's "Open Room in New Window" item, shown only while another room is current.
    static void registerPopOutToolbarItem(QAction* item);

    static void applyWindowLook();
    static void layoutMainWindow();
    static void updateMinimumSize();
    // The smallest size a room can be shown at, without the dock and the pane (points).
    static QSize minimumRoomSize(Room room);
    static int dockWidth();  // 44 compact, 64 otherwise

    // ---- the assistant pane, room windows and the dock's menu items ----
    static void setVessaPaneVisible(bool visible);
    static void showVessa() { setVessaPaneVisible(true); }
    static void hideVessa() { setVessaPaneVisible(false); }
    static void toggleVessa();
    static void togglePaneFromMenu() { toggleVessa(); }
    static void showPane();
    static void layoutPane();
    // The pane is on screen: installed, wanted, made and not hidden.
    static bool isPaneShowing();

    // Opens a room in a window of its own (the Library: brings the main window forward).
    static void openRoomWindow(Room room);
    // The assistant's chat window, "Vessa Sonic Agent".
    static void openAssistantWindow();
    // Opens the current room in its own window and shows the Library in the main window.
    static void popOut();
    static void popOutCurrentRoom() { popOut(); }

    // Adds the Window menu's dock items and the View menu's pane item ("Hide Vessa Pane",
    // Ctrl+Alt+L); a second call adds nothing.
    static void installPaneMenuItem(QMenuBar& menuBar);
    static void installWindowMenuItems(QMenuBar& menuBar);
    static void showSamplerFromMenu();
    static void showSongMapFromMenu();
    static void showMetadataFromMenu();
    // The actions these items name for the main menu's action registry, which performs them once
    // the launch has bound the menu.
    static constexpr const char* paneMenuAction = "toggleVessaPane:";
    struct WindowMenuItem {
        const char* title;
        const char* action;
        void (*perform)();
    };
    // The Window menu's dock items, in their order.
    static const std::vector<WindowMenuItem>& windowMenuItems();

    // A dock button's click (with Alt: `openSeparately`), its "Open in New Window" and its
    // Ctrl+digit: brings the tool's window forward when one is on screen, else shows the room,
    // opens its window, or toggles the assistant pane.
    static void activateTool(const ToolDockModel::Tool& tool, bool openSeparately);

    // ---- dropped sounds ----
    // Sends sound files dropped on the Tracks, DJ, Explorer or Devur button into that room and
    // shows it; false when the entry takes no drops or no sound file is among `files`.
    static bool acceptDrop(const std::vector<std::filesystem::path>& files, const std::string& entryID);
    // The files with a sound extension, in their order.
    static std::vector<std::filesystem::path> audioFileFilter(const std::vector<std::filesystem::path>& files);

    // ---- what the dock holds, for its views and for tests ----
    static QMainWindow* mainWindow();
    static QWidget* dockView();
    static QWidget* roomContainer();
    static QWidget* libraryView();
    static QWidget* pane();
    static QAction* paneMenuItem();
    // The room's hosted view in the main window, or nothing before its first selection.
    static QWidget* roomView(Room room);
};

}  // namespace tl
