// The process entry: the mode is chosen from the arguments before any interface object exists, so
// the command-line modes never need a display.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ProcessMode.h"
#include "foundation/VersionText.h"
#include "mcp/StdioBridge.h"
#include "platform/WriterTemporaries.h"

namespace {

tl::MCPBridgeOptions bridgeOptions() {
    tl::MCPBridgeOptions options;
    options.build = tl::buildNumber();
    if (const auto port = tl::testMCPPort()) options.port = *port;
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
        std::fprintf(stderr, "Tonalith: --scan-agent is not available in this build\n");
        return 64;
    case tl::ProcessModeKind::help:
        std::fputs(tl::commandLineHelp().c_str(), stdout);
        return 0;
    case tl::ProcessModeKind::version:
        std::printf("Tonalith %s\n", tl::appVersionWithBuild().c_str());
        return 0;
    case tl::ProcessModeKind::usageError:
        std::fprintf(stderr, "Tonalith: %s\n", mode.error.c_str());
        return 64;
    case tl::ProcessModeKind::application:
    case tl::ProcessModeKind::helpPdf:
        break;
    }
    return tl::runApplication(argc, argv, mode);
}
