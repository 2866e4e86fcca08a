#pragma once
// Finds classified sounds of the Library from a short text: the word search matches words against
// each sound's path and category names; the category search lets the words pick categories of the
// sound model and ranks sounds by the weight their stored vectors give those categories. Reads the
// classification and embedding stores and keeps nothing. The Library's search field and the agent's
// sound-search tool call it; any thread but the stores' own queues (the calls wait on them).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/ClassificationStore.h"
#include "metadata/EmbeddingStore.h"

namespace tl {

class LibrarySearch {
public:
    struct Hit {
        std::string path;
        std::string category;
        double probability = 0;
        double score = 0;  // the probability in the word search; the summed weight in the category search
        bool operator==(const Hit&) const = default;
    };

    struct CategorySearchResult {
        std::vector<Hit> hits;
        std::vector<std::string> matchedCategories;  // ascending
        int64_t unrankedCount = 0;                   // classified sounds without a stored vector
    };

    // Where a search reads; the default reads the process-wide stores and the shipped model.
    struct Sources {
        std::function<std::vector<std::pair<std::string, StoredClassification>>()> classifications;
        std::function<std::optional<std::vector<std::string>>()> modelCategories;
        std::function<std::map<std::string, EmbeddingEntry>()> vectors;
        static Sources shared();
    };

    // The result caps of the Library's search field.
    static constexpr int64_t kFieldWordLimit = 2000;
    static constexpr int64_t kFieldCategoryLimit = 500;

    // Every word of the query (split at single spaces, lower-cased) must occur in the sound's path or
    // category names; best probability first, ties in store order; at most max(1, limit) hits.
    static std::vector<Hit> wordSearch(const std::string& query, int64_t limit, const Sources& sources = Sources::shared());
    // Nothing when the query names no category of the model (or the model gives none).
    static std::optional<CategorySearchResult> categorySearch(const std::string& query, int64_t limit,
                                                              const Sources& sources = Sources::shared());
};

}  // namespace tl
