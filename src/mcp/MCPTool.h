#pragma once
// One agent tool as the MCP server offers it: its name, description, JSON-schema of arguments and
// the handler that does the work. Tool-list builders in every area return lists of these; the
// catalogue concatenates them and the server runs handlers on its handler queue, off the main thread.
// In-process callers (assistants, replays, tools that call tools) look a tool up with `findTool`
// and call its handler themselves. Values are immutable once built and shared between threads.
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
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
    // Handed to agents as written; arguments are never checked against it.
    nlohmann::json inputSchema = nlohmann::json::object();
    // Runs on the tool-handler queue (several at once) and may block for as long as the work
    // takes; returns the reply text or throws (MCPToolError for a sentence meant for the agent).
    // A handler that touches interface state moves to the main thread itself.
    std::function<std::string(const MCPArguments&)> handler;
};

using MCPToolList = std::vector<MCPTool>;

// A schema with no arguments: {"type":"object","properties":{}}.
nlohmann::json emptyObjectSchema();

// The first tool of the catalogue whose name equals `name` exactly; null when there is none.
const MCPTool* findTool(const MCPToolList& tools, std::string_view name);

// The sentence of a failed call: an MCPToolError's message, any other exception's description.
std::string toolFailureMessage(const std::exception_ptr& failure);

}  // namespace tl
