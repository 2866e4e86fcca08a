#pragma once
// One agent tool as the MCP server offers it: its name, description, JSON-schema of arguments and
// the handler that does the work. Tool-list builders in every area return lists of these; the
// catalogue concatenates them and the server runs handlers on its handler queue, off the main thread.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace tl {

// The error every tool handler and offline engine fails with; the agent receives `message` as an
// error result.
class MCPToolError : public Error {
public:
    explicit MCPToolError(const std::string& message) : Error(message) {}
};

using MCPArguments = nlohmann::json;  // always an object

struct MCPTool {
    std::string name;
    std::string description;
    nlohmann::json inputSchema = nlohmann::json::object();
    // Runs on the tool-handler queue; returns the reply text or throws (MCPToolError for a
    // sentence meant for the agent).
    std::function<std::string(const MCPArguments&)> handler;
};

using MCPToolList = std::vector<MCPTool>;

// A schema with no arguments: {"type":"object","properties":{}}.
nlohmann::json emptyObjectSchema();

}  // namespace tl
