#pragma once
// The texts of the notice that tells the person, once, which plug-ins crashed the program while
// loading last time and now run in a process of their own. The dock shows it
// (ToolDock::showQuarantineNotice) 2 seconds after its installation.
#include <string>
#include <vector>

namespace tl {

struct PluginCrashNoticeText {
    std::string message;
    std::string informativeText;
};

// The alert's texts for one or more display names (in the order the validation store gives them).
PluginCrashNoticeText pluginCrashNoticeText(const std::vector<std::string>& names);

}  // namespace tl
