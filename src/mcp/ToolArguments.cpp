#include "mcp/ToolArguments.h"

#include <sys/stat.h>

#include "platform/Folders.h"

namespace tl {

std::optional<double> toolDouble(const std::string& key, const MCPArguments& arguments) {
    if (!arguments.is_object()) return std::nullopt;
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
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
