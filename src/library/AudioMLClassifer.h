#pragma once
// The category classifier: turns one sound file into a new Library item with the category model's
// averaged answer over the whole file, and gives the model's category list. Instances are cheap;
// the model and the category list are loaded once per process and shared read-only.
#include <optional>
#include <string>
#include <vector>

namespace tl {

class AudioMLClassifer {
public:
    // The category list (the resource "TonalithCategories.csv"), in file order; absent when the
    // resource is missing or unreadable, in which case the next call looks again. Any thread.
    static std::optional<std::vector<std::string>> tonalithModelCategories();
};

}  // namespace tl
