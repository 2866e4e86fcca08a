#include "mcp/MCPToolResult.h"

#include "platform/JsonWriter.h"

namespace tl {
namespace {
constexpr const char* kPictureMarker = "__png_base64";
}

nlohmann::json textContentItem(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

nlohmann::json mcpContent(const std::string& text) {
    if (text.find(kPictureMarker) != std::string::npos) {
        const auto decoded = parseJson(text);
        if (decoded && decoded->is_object()) {
            const auto png = decoded->find(kPictureMarker);
            if (png != decoded->end() && png->is_string()) {
                nlohmann::json content = nlohmann::json::array();
                content.push_back({{"type", "image"}, {"data", *png}, {"mimeType", "image/png"}});
                const auto caption = decoded->find("text");
                if (caption != decoded->end() && caption->is_string()) content.push_back(textContentItem(*caption));
                return content;
            }
        }
    }
    return nlohmann::json::array({textContentItem(text)});
}

nlohmann::json toolResultValue(nlohmann::json content) {
    return {{"content", std::move(content)}, {"isError", false}};
}

nlohmann::json toolErrorValue(const std::string& message) {
    return {{"content", nlohmann::json::array({textContentItem(message)})}, {"isError", true}};
}

}  // namespace tl
