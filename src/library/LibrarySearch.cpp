#include "library/LibrarySearch.h"

#include <algorithm>
#include <QList>
#include <QString>

#include "library/AudioMLClassifer.h"
#include "library/FoldedText.h"

namespace tl {

namespace {

// Highest score first, equal scores in the order found; then the first max(1, limit).
void rankAndCut(std::vector<LibrarySearch::Hit>& hits, int64_t limit) {
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    const auto keep = static_cast<size_t>(std::max<int64_t>(1, limit));
    if (hits.size() > keep) hits.resize(keep);
}

// The query's pieces between characters that are neither letters, marks nor digits, lower-cased,
// keeping those of three or more characters.
std::vector<QString> categoryWords(const std::string& query) {
    std::vector<QString> words;
    QString current;
    const auto flush = [&] {
        if (current.size() >= 3) words.push_back(current);
        current.clear();
    };
    for (const uint codePoint : QString::fromStdString(query).toLower().toUcs4()) {
        const char32_t c = codePoint;
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
            current += QString::fromUcs4(&c, 1);
        else
            flush();
    }
    flush();
    return words;
}

}  // namespace

LibrarySearch::Sources LibrarySearch::Sources::shared() {
    return {[] { return ClassificationStore::shared().all(); },
            [] { return AudioMLClassifer::tonalithModelCategories(); },
            [] { return EmbeddingStore::shared().allEntries(); }};
}

std::vector<LibrarySearch::Hit> LibrarySearch::wordSearch(const std::string& query, int64_t limit,
                                                          const Sources& sources) {
    std::vector<std::string> words;
    const std::string lower = lowercasedText(query);
    for (size_t start = 0; start <= lower.size();) {
        const size_t end = std::min(lower.find(' ', start), lower.size());
        if (end > start) words.push_back(lower.substr(start, end - start));
        start = end + 1;
    }
    if (words.empty()) return {};

    std::vector<Hit> hits;
    std::string text;  // one buffer for every sound's text
    for (const auto& [path, stored] : sources.classifications()) {
        text.assign(path).append(" ").append(stored.category).append(" ");
        if (stored.secondaryCategory) text.append(*stored.secondaryCategory);
        lowercaseInPlace(text);
        const bool all = std::all_of(words.begin(), words.end(),
                                     [&](const std::string& word) { return text.find(word) != std::string::npos; });
        if (all) hits.push_back({path, stored.category, stored.probability, stored.probability});
    }
    rankAndCut(hits, limit);
    return hits;
}

std::optional<LibrarySearch::CategorySearchResult> LibrarySearch::categorySearch(const std::string& query,
                                                                               int64_t limit,
                                                                               const Sources& sources) {
    const std::vector<QString> words = categoryWords(query);
    if (words.empty()) return std::nullopt;
    auto categories = sources.modelCategories();
    if (!categories || categories->empty()) return std::nullopt;
    std::sort(categories->begin(), categories->end());

    std::vector<int64_t> matchedPositions;
    CategorySearchResult result;
    for (size_t i = 0; i < categories->size(); ++i) {
        const QString name = QString::fromStdString((*categories)[i]).toLower();
        const bool matches =
            std::any_of(words.begin(), words.end(), [&](const QString& word) { return name.contains(word); });
        if (!matches) continue;
        matchedPositions.push_back(static_cast<int64_t>(i));
        result.matchedCategories.push_back((*categories)[i]);
    }
    if (matchedPositions.empty()) return std::nullopt;

    const auto vectors = sources.vectors();
    for (const auto& [path, stored] : sources.classifications()) {
        const auto entry = vectors.find(path);
        if (entry == vectors.end()) {
            ++result.unrankedCount;
            continue;
        }
        double score = 0;
        for (const int64_t position : matchedPositions) {
            const auto weight = entry->second.vector.find(position);
            if (weight != entry->second.vector.end()) score += weight->second;
        }
        if (score > 0.01) result.hits.push_back({path, stored.category, stored.probability, score});
    }
    rankAndCut(result.hits, limit);
    return result;
}

}  // namespace tl
