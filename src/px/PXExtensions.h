#pragma once
// The framework's small extensions of the standard types: folder counting, unique string lists,
// case-blind string hashing, whole-word matching, text clean-up for exports, network-path
// detection, dictionaries as XML property lists and dates in the user's locale. Pure functions;
// any thread.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HostClock.h"

namespace px {

// Entries a physical walk of the folder visits as regular files or folders, the folder itself
// included (an empty folder gives 1); the walk stays on one device. 0 when the path cannot be
// examined.
uint32_t fileCountForFolder(const std::string& path);

// The index of the first element equal to the text (case-sensitive), nothing otherwise.
std::optional<size_t> indexOfString(const std::vector<std::string>& array, const std::string& text);
// Appends a nonempty text that no element equals.
void addStringObjectIfUnique(std::vector<std::string>& array, const std::string& text);
void addStringsObjectIfUnique(std::vector<std::string>& array, const std::vector<std::string>& texts);

template <typename T>
void reverse(std::vector<T>& array)
{
    std::reverse(array.begin(), array.end());
}

// A hash of the lower-cased text, stable across launches (64-bit FNV-1a over its UTF-8): texts
// that differ only in case hash alike.
uint64_t uniqueHash(std::string_view text);
// The number of "/" characters.
size_t numberOfPathComponents(std::string_view path);
// Whether the range [location, location + length) of the text stands as a word: bounded on each
// side by the text's edge, a digit, a character that is not an ASCII letter, or a change from a
// lower-case neighbour to an upper-case letter inside the range (as in bassDrum).
bool matchIsWholeWord(std::string_view text, size_t location, size_t length);
std::string stringByStrippingDots(std::string_view text);
// The text without carriage returns, line feeds and tabs.
std::string cleanStringForExporting(std::string_view text);
// A nonempty path that does not begin with "/".
bool fileNameIsNetworkURL(std::string_view path);

// The dictionary as an XML property list (version 1.0, UTF-8, keys in sorted order). Strings,
// integers, reals, booleans, arrays, dictionaries and binary data are written; null values are
// left out, as a property list cannot hold them.
std::string xmlString(const nlohmann::json& dictionary);

// The date and time in the user's locale: medium date (the long date with an abbreviated month
// and no weekday), short date, or long date without the weekday; each with the time to the
// second, without its zone.
std::string dateString(tl::WallClock::time_point date);
std::string shortDateString(tl::WallClock::time_point date);
std::string longDateString(tl::WallClock::time_point date);

}  // namespace px
