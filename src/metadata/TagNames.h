#pragma once
// How tag and group names compare and trim: without regard to case (Unicode case folding, as a
// person reads the names), and trimmed either of spaces only or of spaces and line breaks. Any
// thread.
#include <string>
#include <string_view>
#include <vector>

namespace tl::tagnames {

bool same(std::string_view a, std::string_view b);
bool contains(const std::vector<std::string>& names, std::string_view name);
// White space at both ends removed (spaces and tabs, Unicode spaces among them); with lineBreaks
// also line breaks.
std::string trimmed(std::string_view text, bool lineBreaks);
// The pieces of text between single spaces, empty pieces dropped ("a  b" gives a and b).
std::vector<std::string> spaceSeparated(std::string_view text);

}  // namespace tl::tagnames
