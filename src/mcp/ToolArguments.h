#pragma once
// Lenient readers of an agent's tool arguments: a value of the wrong type counts as absent, so a
// tool takes its default instead of failing. Only a missing or unusable file is an error. Any
// thread (the tool-handler queue).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "mcp/MCPTool.h"

namespace tl {

// The value of `key` when it is a JSON number (never throws).
std::optional<double> toolDouble(const std::string& key, const MCPArguments& arguments);

// The integer part of the number at `key`, kept within [least, most]; `fallback` when absent.
int64_t toolInteger(const std::string& key, const MCPArguments& arguments, int64_t fallback, int64_t least, int64_t most);

// The value of `key` when it is true or false; `fallback` otherwise.
bool toolBool(const std::string& key, const MCPArguments& arguments, bool fallback);

// The tilde-expanded path of the string at `key`. Throws MCPToolError "missing <key>" when the
// value is absent, empty or not a string, and "no such file: <path>" when nothing exists there
// (a folder passes).
std::filesystem::path toolFile(const std::string& key, const MCPArguments& arguments);

}  // namespace tl
