#include "mcp/ToolArguments.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "platform/Folders.h"

namespace tl {

std::optional<double> toolDouble(const std::string& key, const MCPArguments& arguments) {
    if (!arguments.is_object()) return std::nullopt;
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

int64_t toolInteger(const std::string& key, const MCPArguments& arguments, int64_t fallback, int64_t least, int64_t most) {
    const std::optional<double> value = toolDouble(key, arguments);
    if (!value || !std::isfinite(*value)) return fallback;
    // The integer part, kept inside the bounds before it is converted.
    return int64_t(std::clamp(std::trunc(*value), double(least), double(most)));
}

bool toolBool(const std::string& key, const MCPArguments& arguments, bool fallback) {
    if (!arguments.is_object()) return fallback;
    const auto found = arguments.find(key);
    return found != arguments.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

std::filesystem::path toolFile(const std::string& key, const MCPArguments& arguments) {
    const auto found = arguments.is_object() ? arguments.find(key) : arguments.end();
    if (found == arguments.end() || !found->is_string() || found->get<std::string>().empty())
        throw MCPToolError("missing " + key);
    const std::string path = folders::expandingTilde(found->get<std::string>());
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) throw MCPToolError("no such file: " + path);
    return path;
}

}  // namespace tl
