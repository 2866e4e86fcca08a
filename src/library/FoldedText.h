#pragma once
// Case-insensitive text tests for the Library's searches, which run over every sound in a list of
// 100,000: plain ASCII text (nearly every path and category) is compared byte by byte without a
// copy; any other text goes through Qt's Unicode case folding. Any thread.
#include <string>
#include <string_view>

namespace tl {

// The text lower-cased.
std::string lowercasedText(std::string_view text);
void lowercaseInPlace(std::string& text);
// True when `haystack` contains `needle` ignoring case; an empty needle is contained in anything.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

}  // namespace tl
