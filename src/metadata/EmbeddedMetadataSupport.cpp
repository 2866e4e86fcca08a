#include "metadata/EmbeddedMetadataSupport.h"

#include <algorithm>
#include <mutex>

namespace tl::EmbeddedMetadata {

namespace {

std::mutex& tableLock() {
    static std::mutex lock;
    return lock;
}

UCSTable& installedTable() {
    static UCSTable table;
    return table;
}

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerASCII(x) == lowerASCII(y);
           });
}

}  // namespace

std::string extensionAsWritten(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return extension;
}

std::string lowerExtension(const std::filesystem::path& url) {
    std::string extension = extensionAsWritten(url);
    std::transform(extension.begin(), extension.end(), extension.begin(), lowerASCII);
    return extension;
}

bool carriesOwnChunk(const std::filesystem::path& url) {
    const std::string extension = lowerExtension(url);
    return extension == "wav" || extension == "wave" || extension == "aif" || extension == "aiff" ||
           extension == "aifc";
}

size_t findIgnoringCase(std::string_view text, std::string_view needle, size_t from) {
    if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
    const char first = lowerASCII(needle.front());
    for (size_t at = from; at + needle.size() <= text.size(); ++at) {
        if (lowerASCII(text[at]) == first && equalIgnoringCase(text.substr(at, needle.size()), needle)) return at;
    }
    return std::string_view::npos;
}

size_t findLastIgnoringCase(std::string_view text, std::string_view needle) {
    if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
    for (size_t at = text.size() - needle.size() + 1; at-- > 0;) {
        if (equalIgnoringCase(text.substr(at, needle.size()), needle)) return at;
    }
    return std::string_view::npos;
}

namespace {

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

}  // namespace

std::string_view trimSpaces(std::string_view text) { return trimmed(text, " \t"); }
std::string_view trimWhiteSpace(std::string_view text) { return trimmed(text, " \t\r\n\v\f"); }

UCSTable ucsTable() {
    std::lock_guard<std::mutex> guard(tableLock());
    return installedTable();
}

void setUCSTable(UCSTable table) {
    std::lock_guard<std::mutex> guard(tableLock());
    installedTable() = std::move(table);
}

}  // namespace tl::EmbeddedMetadata
