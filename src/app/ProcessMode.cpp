#include "app/ProcessMode.h"

namespace tl {

ProcessMode chooseProcessMode(const std::vector<std::string>& args) {
    ProcessMode mode;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--mcp-bridge") {
            mode.kind = ProcessModeKind::mcpBridge;
            mode.arguments.assign(args.begin() + static_cast<long>(i) + 1, args.end());
            return mode;
        }
        if (a == "--scan-agent") {
            mode.kind = ProcessModeKind::scanAgent;
            mode.arguments.assign(args.begin() + static_cast<long>(i) + 1, args.end());
            return mode;
        }
        if (a == "--help-pdf") mode.kind = ProcessModeKind::helpPdf;
    }
    return mode;
}

}  // namespace tl
