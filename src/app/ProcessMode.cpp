#include "app/ProcessMode.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tl {

ProcessMode chooseProcessMode(const std::vector<std::string>& args) {
    static constexpr std::pair<const char*, ProcessModeKind> switches[] = {
        {"--mcp-bridge", ProcessModeKind::mcpBridge},
        {"--scan-agent", ProcessModeKind::scanAgent},
        {"--help", ProcessModeKind::help},
        {"--version", ProcessModeKind::version},
    };
    ProcessMode mode;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        for (const auto& [name, kind] : switches) {
            if (a != name) continue;
            mode.kind = kind;
            mode.arguments.assign(args.begin() + static_cast<long>(i) + 1, args.end());
            return mode;
        }
        // Only with a path after it: a trailing "--help-pdf" is ignored and the program runs as usual.
        if (a == "--help-pdf" && i + 1 < args.size()) mode.kind = ProcessModeKind::helpPdf;
    }
    return mode;
}

std::string commandLineHelp() {
    return "Usage: tonalith [FILE...]\n"
           "       tonalith --mcp-bridge\n"
           "       tonalith --help-pdf PATH\n"
           "\n"
           "Without an option Tonalith starts its window. When Tonalith already runs for this user, the\n"
           "FILEs are handed to the running program and this one exits.\n"
           "\n"
           "  --mcp-bridge     relay MCP requests between standard input and output and the local\n"
           "                   endpoint of the running Tonalith (for assistants that start a command)\n"
           "  --help-pdf PATH  start, write the help as a PDF to PATH half a second after the window is\n"
           "                   set up, and quit without asking (also when PATH cannot be written)\n"
           "  --help           show this text and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "The headless scan agent (--scan-agent) is not available in this build.\n";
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
