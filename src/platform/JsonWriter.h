#pragma once
// The one JSON writer for files and replies whose text is fixed: keys sorted, numbers in their
// shortest round-trip form, "/" optionally escaped as "\/", and a choice of compact or indented
// text. nlohmann::json objects already keep their keys sorted; this writer fixes the rest.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <string>

namespace tl {

struct JsonStyle {
    int indent = -1;             // -1 compact; otherwise spaces per level
    bool escapeSlash = false;    // write "/" as "\/"
    bool spaceBeforeColon = false;  // "key" : value, the layout of some older files
};

std::string writeJson(const nlohmann::json& value, const JsonStyle& style = {});

// True when writeJson writes the text's bytes unchanged: it is well-formed UTF-8. In other text
// each byte that does not form a character becomes U+FFFD.
bool jsonKeepsText(std::string_view text);

// Parses text into JSON; nothing on malformed input (never throws).
std::optional<nlohmann::json> parseJson(std::string_view text);

}  // namespace tl
