#pragma once
// What the embedded-metadata readers and writers share inside this folder: extension checks,
// ASCII case-insensitive search and the installed UCS table. Any thread.
#include <filesystem>
#include <string>
#include <string_view>

#include "metadata/EmbeddedMetadata.h"

namespace tl::EmbeddedMetadata {

// The extension without its dot, in lower case.
std::string lowerExtension(const std::filesystem::path& url);
// The extension without its dot, as written (messages quote it unchanged).
std::string extensionAsWritten(const std::filesystem::path& url);
// .wav, .wave, .aif, .aiff, .aifc: the files that carry the own chunk.
bool carriesOwnChunk(const std::filesystem::path& url);

// The first place of `needle` in `text` at or after `from`, ignoring ASCII case; npos when absent.
size_t findIgnoringCase(std::string_view text, std::string_view needle, size_t from = 0);
// The last place of `needle` in `text`, ignoring ASCII case; npos when absent.
size_t findLastIgnoringCase(std::string_view text, std::string_view needle);

// Trims spaces and tabs only (a value of line breaks is not empty to the own-chunk writer).
std::string_view trimSpaces(std::string_view text);
// Trims white space and line ends.
std::string_view trimWhiteSpace(std::string_view text);

// The table installed with setUCSTable (empty functions until then are never called).
UCSTable ucsTable();

}  // namespace tl::EmbeddedMetadata
