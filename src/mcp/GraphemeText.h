#pragma once
// Text measured as a person sees it: user-perceived characters (grapheme clusters), not bytes or
// code points. Used where the program's texts are clipped to a number of "characters". Any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace tl {

size_t graphemeCount(std::string_view utf8);

// The first `count` user-perceived characters (the whole text when it has no more).
std::string graphemePrefix(std::string_view utf8, size_t count);

}  // namespace tl
