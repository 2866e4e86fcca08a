#pragma once
// The agent tool find_duplicates: the exact and near duplicates among the sounds below a folder,
// answered as the duplicate finder's report (compact JSON, keys sorted). The handler runs on the
// tool-handler queue and does the whole search there; it changes no file, but the sound vectors it
// computes are stored and written out before it answers.
#include <string>

#include "mcp/MCPTool.h"

namespace tl::DuplicateTools {

// find_duplicates.
MCPToolList tools();

// Throws MCPToolError "folder: a path", "no folder at <path>", or the agent path policy's refusal.
std::string findDuplicates(const MCPArguments& arguments);

}  // namespace tl::DuplicateTools
