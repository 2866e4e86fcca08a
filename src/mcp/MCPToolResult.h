#pragma once
// What a tool call answers: the MCP content of a handler's text (one text item, or a PNG image
// item with an optional caption) and the result object of a finished call. Pure functions; any
// thread. A tool returns a picture as the text of a JSON object {"__png_base64": ..., "text": ...}.
#include <nlohmann/json.hpp>
#include <string>

namespace tl {

// {"type": "text", "text": text}
nlohmann::json textContentItem(const std::string& text);

// The content array of a successful call: an image item (and a text item after it when the
// object carries a string "text") for a JSON object whose "__png_base64" is a string; one text
// item holding the whole text in every other case.
nlohmann::json mcpContent(const std::string& text);

// {"content": content, "isError": false}
nlohmann::json toolResultValue(nlohmann::json content);

// {"content": [one text item with the message], "isError": true}
nlohmann::json toolErrorValue(const std::string& message);

}  // namespace tl
