#pragma once
// The bug report window: one per process, made on first show and hidden (not destroyed) when
// closed. Sending a report is not in this build yet; the window holds the summary and says so.
// Main thread only.
#include <string>

class QWidget;

namespace tl {

class BugReportWindowController {
public:
    // Opens, or brings forward, the window with `summary` in its summary field.
    static void show(const std::string& summary);

    // The window once made, else nothing; and the text of its summary field.
    static QWidget* window();
    static std::string summary();
};

}  // namespace tl
