#pragma once
// The choice main() makes before any interface object exists: which mode this process runs in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tl {

enum class ProcessModeKind { application, mcpBridge, scanAgent, helpPdf, usageError, help, version };

struct ProcessMode {
    ProcessModeKind kind = ProcessModeKind::application;
    std::vector<std::string> arguments;  // what follows the mode's switch
    std::string error;                   // for usageError
};

// Looks at the arguments after the program path in order; the first that is exactly one of the
// switches "--mcp-bridge", "--scan-agent", "--help" or "--version" (whole argument, case-sensitive)
// decides, and what follows it is left to that mode. Otherwise the windowed application starts
// ("--help-pdf" anywhere marks it to write the help and quit).
ProcessMode chooseProcessMode(const std::vector<std::string>& args);

// The text `tonalith --help` prints: the command-line modes of this build.
std::string commandLineHelp();

// The MCP port automation asks for: TONALITH_MCP_PORT (1 to 65535) while TONALITH_TEST_HOOKS is
// "1", so that a test can run the program and its bridge beside a Tonalith already running.
// None otherwise: the fixed port.
std::optional<uint16_t> testMCPPort();

}  // namespace tl
