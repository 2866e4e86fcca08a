#pragma once
// File URL texts ("file:///a%20b.wav"): what settings, stored lists and cache keys hold for a
// path. Bytes outside the characters a URL path keeps are percent-escaped with upper-case hex.
#include <filesystem>
#include <optional>
#include <string>

namespace tl {

// The path as given (callers make it absolute first) as a file URL text.
std::string fileURLText(const std::filesystem::path& path);
// The same for a path made absolute against the working folder and standardized, as a file URL
// made from a relative path would be.
std::string absoluteFileURLText(const std::filesystem::path& path);
// The path of a file URL text; nothing for a text that is not a file URL.
std::optional<std::filesystem::path> pathFromFileURLText(const std::string& text);

}  // namespace tl
