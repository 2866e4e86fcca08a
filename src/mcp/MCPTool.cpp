#include "mcp/MCPTool.h"

namespace tl {

nlohmann::json emptyObjectSchema() {
    return nlohmann::json{{"type", "object"}, {"properties", nlohmann::json::object()}};
}

const MCPTool* findTool(const MCPToolList& tools, std::string_view name) {
    for (const auto& tool : tools) {
        if (tool.name == name) return &tool;
    }
    return nullptr;
}

std::string toolFailureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const MCPToolError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "The operation couldn\u2019t be completed.";
    }
}

}  // namespace tl
