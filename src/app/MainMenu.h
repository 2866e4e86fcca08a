#pragma once
// The main menu the main window is made with: every menu and the items bound to the application's
// menu actions, each item naming its action for the menu action registry (which validates and
// performs it once launching has bound it). The launch adds the items that depend on what is
// built (the arranger, Open Project, the rooms' View items, the Dev menu) and other areas add their
// own. Main thread only.
class QMenuBar;

namespace tl::MainMenu {

// Menu titles the launch and other areas find menus by.
inline constexpr const char* applicationTitle = "Tonalith";
inline constexpr const char* fileTitle = "File";
inline constexpr const char* editTitle = "Edit";
inline constexpr const char* viewTitle = "View";
inline constexpr const char* libraryTitle = "Library";
inline constexpr const char* processTitle = "Process";
inline constexpr const char* windowTitle = "Window";
inline constexpr const char* helpTitle = "Help";
inline constexpr const char* openRecentTitle = "Open Recent";

// Lengths offered for classifying each file, in seconds (the classification items' tags).
inline constexpr int classificationDurations[] = {5, 10, 30, 60, 300};

// Fills an empty menu bar.
void build(QMenuBar& menuBar);

}  // namespace tl::MainMenu
