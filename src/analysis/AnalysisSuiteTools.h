#pragma once
// The agent tools of the analysis suite: timing_vs_grid, glitch_finder, level_waves, tonal_lines
// and clickiness each read one sound file over an optional window and answer the measurement's
// report; section_balance gathers lanes from files or the Tracks room first. Handlers run on the
// tool-handler queue, only read, and reply with the report as compact JSON, keys sorted. A path an
// agent names must pass the agent path policy and be a regular file.
#include <string>

#include "analysis/AnalysisSuite.h"
#include "mcp/MCPTool.h"

namespace tl::AnalysisSuiteTools {

// The six tools, in the order above (section_balance last).
MCPToolList tools();

std::string timingVsGrid(const MCPArguments& arguments);
std::string glitchFinder(const MCPArguments& arguments);
std::string levelWaves(const MCPArguments& arguments);
std::string tonalLines(const MCPArguments& arguments);
std::string clickiness(const MCPArguments& arguments);
std::string sectionBalance(const MCPArguments& arguments);

// The lane of one agent-named file: its name without the extension, gain 0 dB, offset 0. Throws
// MCPToolError "no such file: <path>" when nothing is there, and a refusal when the agent may not
// read it or it is not a regular file.
AnalysisSuite::Lane laneFromFile(const std::string& path);

}  // namespace tl::AnalysisSuiteTools
