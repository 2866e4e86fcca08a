#pragma once
// The agent tools over the long-render table: render_jobs lists the running renders and
// render_cancel marks them as stopping. Handlers run on the tool-handler queue, no main thread.
#include "mcp/MCPTool.h"

namespace tl {

// render_jobs and render_cancel, in that order.
MCPToolList renderJobTools();

}  // namespace tl
