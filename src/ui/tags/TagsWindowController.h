#pragma once
// The one Tags window of the process: made on first show (620 by 520, centred), hidden, not
// destroyed, when closed, so its model, typed texts and status stay for the next show. Launch
// adds "Tags…" to the Window menu. Main thread only.
class QMenuBar;
class QWidget;

namespace tl {

class TagsWindowController {
public:
    static constexpr const char* menuTitle = "Tags\u2026";
    // The item's action in the main menu's action registry.
    static constexpr const char* showAction = "showTagsWindow:";

    // Appends "Tags…" to the submenu of the main menu's first item titled "Window"; nothing when
    // there is no menu, no such item or no submenu.
    static void startup(QMenuBar* mainMenu);
    // Makes the window on the first call; brings it to the front and makes it key on every call.
    static void show();
    // The window once made, else nothing.
    static QWidget* window();
};

}  // namespace tl
