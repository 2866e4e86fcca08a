#pragma once
// The agent tool catalogue: the concatenation of every area's tool list, assembled once at
// start-up and served by the MCP endpoint. GUI-free, so it can be assembled without a window.
#include "mcp/MCPTool.h"

namespace tl {

MCPToolList assembleToolCatalogue();

}  // namespace tl
