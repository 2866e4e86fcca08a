#pragma once
// Tells the person, once, which plug-ins crashed the program while loading last time and now run
// in a process of their own. The launch sweep of the plug-in loading guard supplies the names; the
// notice appears 2 seconds after the main window is up. Main thread.
#include <string>
#include <vector>

class QMainWindow;

namespace tl {

struct PluginCrashNoticeText {
    std::string message;
    std::string informativeText;
};

// The alert's texts for one or more display names (in the order the guard gives them).
PluginCrashNoticeText pluginCrashNoticeText(const std::vector<std::string>& names);

// Launch step: runs the guard's sweep once and, when it isolated any plug-in, shows the notice as
// a sheet on the window 2 seconds later — nothing when the window is gone or hidden by then.
void startPluginCrashNotice(QMainWindow& window);

}  // namespace tl
