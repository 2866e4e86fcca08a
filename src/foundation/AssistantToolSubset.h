#pragma once
// The smaller, terser tool list the assistant chat engine offers the local language model: only the
// tools of a fixed name set, never a test hook, with shortened descriptions. Pure functions over the
// MCP catalogue; any thread.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mcp/MCPTool.h"

namespace tl {

// One tool as the local model sees it: an MCPTool without its handler.
struct AssistantTool {
    std::string name;
    std::string description;
    nlohmann::json inputSchema = nlohmann::json::object();
};
void to_json(nlohmann::json& json, const AssistantTool& tool);

// The names of the tools the local model is offered; built once, on first use.
const std::unordered_set<std::string>& assistantToolNames();

// The catalogue's tools that are in the name set and are not test hooks, in catalogue order, with
// descriptions clipped to 200 characters and property descriptions to 70.
std::vector<AssistantTool> assistantToolSubset(const std::vector<MCPTool>& tools);

// Shortens a description to whole leading sentences, or cuts it at a word and adds "…".
// Lengths count characters as a reader sees them (grapheme clusters) in UTF-8 text.
std::string clipDescription(std::string_view text, int limit);

// The schema with the description of every entry of its "properties" clipped to `limit`.
nlohmann::json clipPropertyDescriptions(const nlohmann::json& schema, int limit);

}  // namespace tl
