#include "foundation/AgentFolderArgument.h"

#include <filesystem>

#include "foundation/AgentPathPolicy.h"
#include "platform/Folders.h"

namespace tl {

std::string agentFolderArgument(const MCPArguments& arguments) {
    const auto given = arguments.is_object() ? arguments.find("folder") : arguments.end();
    if (!arguments.is_object() || given == arguments.end() || !given->is_string() || given->get<std::string>().empty())
        throw MCPToolError("folder: a path");
    const std::string path = folders::expandingTilde(given->get<std::string>());
    // The same places an agent may use for anything else: no climbing out with "..", no hidden,
    // application or Library folders, nothing outside the home folder and the drives.
    if (auto refusal = agentPathRefusal(path)) throw MCPToolError("folder: " + path + ": " + *refusal);
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) throw MCPToolError("no folder at " + path);
    return path;
}

}  // namespace tl
