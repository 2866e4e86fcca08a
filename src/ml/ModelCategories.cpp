#include "ml/ModelCategories.h"

#include <mutex>

#include "platform/FileIO.h"
#include "platform/Resources.h"

namespace tl {

std::optional<std::vector<std::string>> modelCategoryLabels() {
    static std::mutex lock;
    static std::optional<std::vector<std::string>> kept;
    std::lock_guard guard(lock);
    if (kept) return kept;
    const auto url = resourceURL("TonalithCategories", "csv");
    if (!url) return std::nullopt;
    const auto text = readWholeFile(*url);
    if (!text) return std::nullopt;
    // Every non-empty line is taken whole (no trimming, no splitting at commas); the first is the
    // header.
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        if (end > start) pieces.emplace_back(text->substr(start, end - start));
        start = end + 1;
    }
    if (!pieces.empty()) pieces.erase(pieces.begin());
    kept = std::move(pieces);
    return kept;
}

}  // namespace tl
