#pragma once
// The Help window: one per process, made on first open and hidden (not destroyed) when closed.
// The help browser is not in this build yet; the window names the entry it was opened at and says
// so. Main thread only.
#include <optional>
#include <string>

class QWidget;

namespace tl {

class HelpWindowController {
public:
    // Opens the window, or brings it forward, at an entry of the shared help store, or at the start
    // of Help without one.
    static void open(const std::optional<std::string>& entryID);

    // The window once made, else nothing; and the entry it was last opened at.
    static QWidget* window();
    static std::optional<std::string> shownEntry();
};

}  // namespace tl
