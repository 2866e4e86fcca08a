#include "mcp/MCPTool.h"

namespace tl {

nlohmann::json emptyObjectSchema() {
    return nlohmann::json{{"type", "object"}, {"properties", nlohmann::json::object()}};
}

}  // namespace tl
