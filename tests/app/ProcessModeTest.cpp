#include "app/ProcessMode.h"

#include <gtest/gtest.h>

#include "RunningProgram.h"
#include "foundation/VersionText.h"
#include "platform/ChildProcess.h"

namespace tl {
namespace {

using Args = std::vector<std::string>;

TEST(ProcessMode, TheFirstExactSwitchChoosesTheMode) {
    struct Case {
        const char* name;
        Args args;  // after the program path
        ProcessModeKind kind;
        Args rest;  // what the mode is left to read
    };
    const Case cases[] = {
        {"no arguments", {}, ProcessModeKind::application, {}},
        {"scan agent came first", {"--scan-agent", "/sounds", "--mcp-bridge"}, ProcessModeKind::scanAgent,
         {"/sounds", "--mcp-bridge"}},
        {"bridge came first", {"--mcp-bridge", "--scan-agent"}, ProcessModeKind::mcpBridge, {"--scan-agent"}},
        {"value appended", {"--mcp-bridge=1"}, ProcessModeKind::application, {}},
        {"capitals", {"--MCP-BRIDGE"}, ProcessModeKind::application, {}},
        {"single dash", {"-mcp-bridge"}, ProcessModeKind::application, {}},
        {"options before the switch", {"-platform", "offscreen", "--mcp-bridge"}, ProcessModeKind::mcpBridge, {}},
        {"help", {"--help"}, ProcessModeKind::help, {}},
        {"help after a file", {"/a.wav", "--help"}, ProcessModeKind::help, {}},
        {"version", {"--version"}, ProcessModeKind::version, {}},
        {"help as a PDF", {"--help-pdf", "/tmp/help.pdf"}, ProcessModeKind::helpPdf, {}},
        {"a trailing PDF switch with no path", {"/a.wav", "--help-pdf"}, ProcessModeKind::application, {}},
        {"a switch after the PDF's path", {"--help-pdf", "/tmp/help.pdf", "--mcp-bridge"}, ProcessModeKind::mcpBridge, {}},
        {"files only", {"/a.wav", "b.aif"}, ProcessModeKind::application, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args args{"/usr/bin/tonalith"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessMode mode = chooseProcessMode(args);
        EXPECT_EQ(mode.kind, c.kind);
        EXPECT_EQ(mode.arguments, c.rest);
    }
}

// The program is run with a Qt platform that does not exist: a process that made any interface
// object would fail to start, so a clean exit shows that none was made.
TEST(ProcessMode, HelpAndVersionAnswerWithoutAnyInterfaceObject) {
    const auto program = test::builtProgram();
    if (!program) GTEST_SKIP() << "the tonalith executable is not built beside the tests";
    test::TempFolder home;
    ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    for (const std::string& entry : test::programEnvironment(home.path(), test::freePort()))
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0) options.extraEnvironment.push_back(entry);
    for (const char* entry : {"QT_QPA_PLATFORM=no-such-platform", "DISPLAY=", "WAYLAND_DISPLAY="})
        options.extraEnvironment.push_back(entry);

    const ProcessResult help = runProcess({program->string(), "--help"}, options);
    EXPECT_EQ(help.exitCode, 0) << help.errorOutput;
    EXPECT_EQ(help.output, commandLineHelp());
    for (const char* mode : {"--mcp-bridge", "--help-pdf", "--version"})
        EXPECT_NE(help.output.find(mode), std::string::npos) << mode;
    EXPECT_NE(help.output.find("(--scan-agent) is not available in this build"), std::string::npos);
    EXPECT_NE(help.output.find("write the help as a PDF to PATH half a second after"), std::string::npos);
    EXPECT_EQ(help.output.find("PATH and quit (not available"), std::string::npos);

    const ProcessResult version = runProcess({program->string(), "--version"}, options);
    EXPECT_EQ(version.exitCode, 0) << version.errorOutput;
    EXPECT_EQ(version.output, "Tonalith " + appVersionWithBuild() + "\n");
    EXPECT_EQ(version.errorOutput, "");

    // The same environment does stop a start that makes the interface.
    const ProcessResult windowed = runProcess({program->string()}, options);
    EXPECT_NE(windowed.exitCode, 0);
}

}  // namespace
}  // namespace tl
