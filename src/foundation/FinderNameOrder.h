#pragma once
// The order file managers show names in: letter case ignored, runs of digits compared by their
// numeric value ("Kick 2" before "Kick 10"); names equal that way fall back to their plain order,
// so the order is total. Any thread.
#include <string_view>

class QString;

namespace tl {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int finderNameCompare(const QString& a, const QString& b);
// The same for UTF-8 names.
int finderNameCompare(std::string_view a, std::string_view b);

}  // namespace tl
