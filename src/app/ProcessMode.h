#pragma once
// The choice main() makes before any interface object exists: which mode this process runs in.
#include <string>
#include <vector>

namespace tl {

enum class ProcessModeKind { application, mcpBridge, scanAgent, helpPdf, usageError };

struct ProcessMode {
    ProcessModeKind kind = ProcessModeKind::application;
    std::vector<std::string> arguments;  // what follows the mode's switch
    std::string error;                   // for usageError
};

ProcessMode chooseProcessMode(const std::vector<std::string>& args);

}  // namespace tl
