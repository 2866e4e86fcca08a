#include "metadata/PXXMLBlock.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "metadata/EmbeddedMetadataSupport.h"

namespace tl::EmbeddedMetadata {

namespace {

constexpr std::array<const char*, 11> kKnownNames = {"Creator", "BPM",  "Beats",    "Time_Signature",
                                                     "Key",     "Library", "Genre", "Category",
                                                     "Rating",  "Tags", "Notes"};
constexpr size_t kMaxValueCharacters = 512;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// The first `count` characters (code points) of UTF-8 text.
std::string firstCharacters(const std::string& text, size_t count) {
    size_t at = 0;
    for (size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

bool isNameCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

std::string canonicalFieldName(const std::string& name) {
    const std::string key = upper(name);
    for (const char* known : kKnownNames) {
        if (upper(known) == key) return known;
    }
    return name;
}

std::string pxxmlText(const Fields& fields) {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?><PXXML><PXXML_VERSION>1.0</PXXML_VERSION>)";
    // A std::map is already in ascending code-point order of the names.
    for (const auto& [name, value] : fields) {
        std::string cut = firstCharacters(value, kMaxValueCharacters);
        std::replace(cut.begin(), cut.end(), '<', '(');
        std::replace(cut.begin(), cut.end(), '>', ')');
        const std::string element = upper(name);
        text += "<" + element + ">" + cut + "</" + element + ">";
    }
    return text + "</PXXML>";
}

Fields parsePXXML(std::string_view text) {
    const size_t open = text.find("<PXXML>");
    if (open != std::string_view::npos) {
        const size_t close = text.find("</PXXML>", open + 7);
        if (close != std::string_view::npos) text = text.substr(open + 7, close - open - 7);
    }
    // Elements are <name>content</name> with the same name, letters and "_" only, the shortest
    // content. Where each closing tag next occurs is remembered, so text full of unclosed tags
    // is still read in one pass rather than once per tag.
    std::unordered_map<std::string, size_t> nextClosing;
    Fields fields;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        size_t end = at + 1;
        while (end < text.size() && isNameCharacter(text[end])) ++end;
        if (end == at + 1 || end >= text.size() || text[end] != '>') {
            ++at;
            continue;
        }
        const std::string name(text.substr(at + 1, end - at - 1));
        const std::string closingTag = "</" + name + ">";
        const size_t contentStart = end + 1;
        auto cached = nextClosing.find(name);
        size_t closing;
        if (cached != nextClosing.end() && (cached->second == std::string_view::npos || cached->second >= contentStart)) {
            closing = cached->second;
        } else {
            closing = text.find(closingTag, contentStart);
            nextClosing[name] = closing;
        }
        if (closing == std::string_view::npos) {
            ++at;
            continue;
        }
        const std::string key = upper(name);
        if (key != "PXXML_VERSION" && key != "PXXML")
            fields[canonicalFieldName(name)] = std::string(text.substr(contentStart, closing - contentStart));
        at = closing + closingTag.size();
    }
    return fields;
}

}  // namespace tl::EmbeddedMetadata
