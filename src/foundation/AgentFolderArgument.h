#pragma once
// The folder an agent tool is asked to look in, taken from its "folder" argument.
#include <string>

#include "mcp/MCPTool.h"

namespace tl {

// The tilde-expanded folder path. Throws MCPToolError "folder: a path" when the argument is
// missing, empty or not text, "folder: <path>: <reason>" when the agent path policy refuses it,
// and "no folder at <path>" when no folder is there.
std::string agentFolderArgument(const MCPArguments& arguments);

}  // namespace tl
