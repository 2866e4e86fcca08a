#pragma once
// The classic sound model's category labels: the resource "TonalithCategories.csv", one label a
// line after the header line, in file order.
#include <optional>
#include <string>
#include <vector>

namespace tl {

// Absent when the resource is missing or unreadable, in which case the next call looks again;
// kept once found. Any thread.
std::optional<std::vector<std::string>> modelCategoryLabels();

}  // namespace tl
