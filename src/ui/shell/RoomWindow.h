#pragma once
// Rooms and tools in windows of their own: the window a dock button opens on an Alt-click, the
// pop-out of the current room, and every room when the dock is not installed. Each window is made
// on first use, titled with the content's window title, kept when closed and brought forward on
// every later call. Main thread only.
#include <string>

#include "ui/shell/RoomTool.h"

class QWidget;

namespace tl {

// The content's own window (its root widget, help button included).
QWidget* showRoomWindow(RoomTool tool);

// The assistant's chat window, "Vessa Sonic Agent": the same conversation as the pane.
QWidget* showAssistantWindow();

// A window for a part of the program that is not in this build: titled `title`, it says so.
QWidget* showNotInThisBuildWindow(const std::string& title);

// The title of the phylogenetic explorer's window; the dock recognises the explorer by it.
inline constexpr const char* explorerWindowTitle = "Phylogenetic Explorer";

}  // namespace tl
