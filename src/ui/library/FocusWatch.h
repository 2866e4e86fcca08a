#pragma once
// A diagnostic for automated runs (TONALITH_TEST_HOOKS set to anything): logs when the main window
// stops being the active window and when the application stops being active, with the active
// window's title and the first lines of the call stack, to find what steals the focus. Installed
// once per process by the Library view when it is first shown. Main thread.
#include <string>

class QWidget;

namespace tl {

class FocusWatch {
public:
    // Starts watching `window` unless the switch is absent or a watch was already installed.
    static void installIfWanted(QWidget* window);
    // The first `lines` frames of the current call stack, one per line.
    static std::string callStackExcerpt(int lines = 14);
};

}  // namespace tl
