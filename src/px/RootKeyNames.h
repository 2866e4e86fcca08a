#pragma once
// Names of the twelve root keys, C first, shared by the loop readers (Apple Loop and ACID) that
// show a loop's key.
#include <array>

namespace px {

inline constexpr std::array<const char*, 12> rootKeyNameStrings = {"C", "C#", "D", "D#", "E", "F",
                                                                   "F#", "G", "G#", "A", "A#", "B"};

}  // namespace px
