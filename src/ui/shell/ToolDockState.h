#pragma once
// What the installed dock holds, shared by the files of ToolDock (installation and switching, the
// pane and room windows, drops). Widgets are held weakly: each is owned by its parent in the main
// window. Main thread only; not for use outside the dock.
#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <map>

#include "ui/shell/Room.h"

namespace tl::dock {

struct DockState {
    QPointer<QWidget> dockView;
    QPointer<QWidget> roomContainer;
    QPointer<QMainWindow> window;
    QPointer<QWidget> library;
    QPointer<QWidget> content;
    std::map<Room, QPointer<QWidget>> roomViews;  // built on a room's first selection, then kept
    QPointer<QAction> popOutItem;
    QPointer<QWidget> pane;          // made on its first showing, then only hidden or shown
    QPointer<QAction> paneMenuItem;  // made once
};

DockState& state();

inline constexpr const char* roomKey = "ToolDockRoom";
inline constexpr const char* compactKey = "ToolDockCompact";
inline constexpr const char* paneKey = "ToolDockVessaPane";
inline constexpr int paneWidth = 440;  // points

}  // namespace tl::dock
