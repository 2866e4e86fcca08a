#include "library/FoldedText.h"

#include <algorithm>
#include <QString>

namespace tl {

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

std::string lowercasedText(std::string_view text) {
    std::string lowered(text);
    lowercaseInPlace(lowered);
    return lowered;
}

void lowercaseInPlace(std::string& text) {
    if (!isASCII(text)) {
        text = qText(text).toLower().toStdString();
        return;
    }
    for (char& c : text) c = asciiLower(c);
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    if (!isASCII(haystack) || !isASCII(needle)) return qText(haystack).contains(qText(needle), Qt::CaseInsensitive);
    const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                   [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return found != haystack.end() || needle.empty();
}

}  // namespace tl
