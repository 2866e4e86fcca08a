#include "metadata/IXMLElements.h"

#include "metadata/EmbeddedMetadataSupport.h"

namespace tl::EmbeddedMetadata {

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

}  // namespace

std::optional<std::string> readIXMLElement(std::string_view document, std::string_view name) {
    const std::string openTag = "<" + std::string(name) + ">";
    const std::string closeTag = "</" + std::string(name) + ">";
    const size_t open = findIgnoringCase(document, openTag);
    if (open == std::string_view::npos) return std::nullopt;
    const size_t start = open + openTag.size();
    const size_t close = findIgnoringCase(document, closeTag, start);
    if (close == std::string_view::npos) return std::nullopt;
    std::string text(trimWhiteSpace(document.substr(start, close - start)));
    if (text.empty() || text.find('<') != std::string::npos) return std::nullopt;
    replaceAll(text, "&lt;", "<");
    replaceAll(text, "&gt;", ">");
    replaceAll(text, "&quot;", "\"");
    replaceAll(text, "&apos;", "'");
    replaceAll(text, "&amp;", "&");
    return text;
}

void setIXMLElement(std::string& document, std::string_view name, const std::string& value) {
    std::string escaped = value;
    replaceAll(escaped, "&", "&amp;");
    replaceAll(escaped, "<", "&lt;");
    replaceAll(escaped, ">", "&gt;");
    const std::string openTag = "<" + std::string(name) + ">";
    const std::string closeTag = "</" + std::string(name) + ">";
    const size_t open = findIgnoringCase(document, openTag);
    const size_t close = open == std::string::npos ? std::string::npos
                                                   : findIgnoringCase(document, closeTag, open + openTag.size());
    if (open != std::string::npos && close != std::string::npos) {
        if (escaped.empty()) {
            document.erase(open, close + closeTag.size() - open);
        } else {
            document.replace(open + openTag.size(), close - open - openTag.size(), escaped);
        }
        return;
    }
    if (escaped.empty()) return;
    const size_t userEnd = findIgnoringCase(document, "</USER>");
    if (userEnd == std::string::npos) return;
    document.replace(userEnd, 7, openTag + escaped + closeTag + "\n</USER>");
}

}  // namespace tl::EmbeddedMetadata
