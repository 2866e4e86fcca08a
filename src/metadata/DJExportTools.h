#pragma once
// The agent tools dj_tag and dj_export: tracks from paths and/or a DJ deck's crate, each tagged
// with DJExport, answered as tags or written as one playlist file for rekordbox, Traktor or
// Serato. Handlers run on the tool-handler queue; the crates are read on the main thread. Replies
// are compact JSON with sorted keys.
#include <string>

#include "mcp/MCPTool.h"

namespace tl::DJExportTools {

// dj_tag, then dj_export.
MCPToolList tools();

std::string djTag(const MCPArguments& arguments);
std::string djExport(const MCPArguments& arguments);

}  // namespace tl::DJExportTools
