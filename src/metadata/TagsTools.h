#pragma once
// The agent tool "tags": the whole tag store through one "action" argument (read the vocabulary
// and the tagged files, tag files, edit tags and groups, show a tag in the Library, prune, import
// Pelisound's tags, and read the file-manager-tags option). Arguments are read leniently: a value
// of another type than expected counts as absent. The handler runs on the tool-handler queue and
// works on TagStore::shared(); only the show action hops to the main thread, to post its request.
#include "mcp/MCPTool.h"

namespace tl {
class TagStore;
}

namespace tl::TagsTools {

MCPToolList tools();

// The handler, on a given store: the reply is compact JSON with sorted keys and "/" escaped, or
// "{}" when it cannot be written. Throws MCPToolError with the tool's or the store's sentence.
std::string handle(TagStore& store, const MCPArguments& arguments);

}  // namespace tl::TagsTools
