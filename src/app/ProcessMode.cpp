#include "app/ProcessMode.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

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

std::optional<uint16_t> testMCPPort() {
    const char* hooks = std::getenv("TONALITH_TEST_HOOKS");
    const char* port = std::getenv("TONALITH_MCP_PORT");
    if (!hooks || std::strcmp(hooks, "1") != 0 || !port) return std::nullopt;
    unsigned value = 0;
    const char* end = port + std::strlen(port);
    const auto [stop, error] = std::from_chars(port, end, value);
    if (error != std::errc() || stop != end || value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace tl
