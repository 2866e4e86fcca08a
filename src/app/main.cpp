// The process entry: the mode is chosen from the arguments before any interface object exists, so
// the command-line modes never need a display.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ProcessMode.h"
#include "foundation/VersionText.h"
#include "mcp/StdioBridge.h"
#include "platform/WriterTemporaries.h"

namespace {

// Automation (TONALITH_TEST_HOOKS=1) may point the bridge at an endpoint of its own through
// TONALITH_MCP_PORT; otherwise the bridge always uses the program's fixed port.
tl::MCPBridgeOptions bridgeOptions() {
    tl::MCPBridgeOptions options;
    options.build = tl::buildNumber();
    const char* hooks = std::getenv("TONALITH_TEST_HOOKS");
    const char* port = std::getenv("TONALITH_MCP_PORT");
    if (hooks && std::strcmp(hooks, "1") == 0 && port) {
        unsigned value = 0;
        const char* end = port + std::strlen(port);
        const auto [stop, error] = std::from_chars(port, end, value);
        if (error == std::errc() && stop == end && value > 0 && value <= 65535) options.port = static_cast<uint16_t>(value);
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    const tl::ProcessMode mode = tl::chooseProcessMode(args);
    switch (mode.kind) {
    case tl::ProcessModeKind::mcpBridge:
        // The bridge writes only its cache file; a killed bridge's temporary of it goes first.
        tl::removeAbandonedTemporaries(tl::MCPBridgeRunner::defaultCacheFile().parent_path());
        return tl::MCPBridgeRunner::runBridge(bridgeOptions());
    case tl::ProcessModeKind::scanAgent:
        std::fprintf(stderr, "Tonalith: %s is not available in this build\n", args[1].c_str());
        return 64;
    case tl::ProcessModeKind::usageError:
        std::fprintf(stderr, "Tonalith: %s\n", mode.error.c_str());
        return 64;
    case tl::ProcessModeKind::application:
    case tl::ProcessModeKind::helpPdf:
        break;
    }
    return tl::runApplication(argc, argv, mode);
}
