#pragma once
// The agent tools over the agent history: `history` reads it back, `history_replay` runs the
// calls it holds again, in order, through the tools of the catalogue. The replay runs only lines
// that carry this installation's signature: history files travel inside shared song packages,
// and a line written elsewhere or changed since is reported, never run. Handlers run on the
// caller's thread (the MCP handler queue, or an in-process caller's own thread).
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "mcp/MCPTool.h"

namespace tl {

// Finds a tool of the catalogue by name (the first exact match); nothing when none has it.
using ToolFinder = std::function<std::optional<MCPTool>(const std::string& name)>;

// The history tools in catalogue order: "history", then "history_replay", whose steps run
// through the tools findTool answers.
MCPToolList historyTools(ToolFinder findTool);

// The handler of "history": the reply text, or MCPToolError for arguments it cannot use.
std::string runHistoryTool(const MCPArguments& arguments);

// The handler of "history_replay". `cancelled` is asked before each step; when it answers true
// the replay stops there.
std::string runReplayTool(const MCPArguments& arguments, const ToolFinder& findTool,
                          const std::function<bool()>& cancelled = {});

// Tools a replay never runs: "history" and "history_replay".
const std::set<std::string>& neverReplayed();

// Whether a line (with its "n") is a step of a replay bounded by from and to (inclusive), keeping
// only `tools` when it is not empty, leaving out `skip`, and never a line a replay wrote.
bool replayKeeps(const nlohmann::json& line, int64_t from, int64_t to, const std::set<std::string>& tools,
                 const std::set<std::string>& skip);

}  // namespace tl
