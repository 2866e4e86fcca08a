#pragma once
// The rules of the Library list's search field, without the field: what a search text asks for
// (all rows, a plain search over names, categories, embedded descriptions and tags, the sounds not
// analysed yet, a search by kind of sound after "?", or a search of every analysed sound after
// "*"), the filter of the list's rows for the first three and the summary message that follows.
// The list controller runs it on the main thread and starts the kind and everywhere searches itself.
#include <cstdint>
#include <optional>
#include <string>

#include "library/ItemPredicate.h"
#include "library/SearchTokens.h"

namespace tl {

class AudioMLItemsList;

// What the process has counted of the searches typed so far.
struct ListSearchCounts {
    std::string lastCountedKind;  // lower-cased
    bool searchCounted = false;   // the current stretch of non-empty plain or "*" searches is counted
    static ListSearchCounts& shared();
};

struct ListSearchOutcome {
    enum class Kind { showAll, plain, notAnalyzed, byKind, everywhere };
    Kind kind = Kind::showAll;
    std::string query;                    // byKind and everywhere: the text to hand to that search
    std::optional<std::string> usageKey;  // the usage counter to count, when any
    std::string message;                  // the summary strip's message after the list refresh

    // The rows were filtered (or reset) and the list must be refreshed.
    bool filtersList() const { return kind == Kind::showAll || kind == Kind::plain || kind == Kind::notAnalyzed; }
};

class ListSearch {
public:
    // Trimmed and lower-cased whole texts that ask for the sounds not analysed yet.
    static bool isNotAnalyzedQuery(const std::string& text);
    // Blanks, tabs and the other space separators gone from both ends; line breaks stay.
    static std::string trimmed(const std::string& text);

    // A tag token matches a whole tag; another matches the path, category, embedded description and,
    // with second guesses on, the second category.
    static ItemPredicate tokenPredicate(const SearchToken& token, bool secondGuesses);
    // Every token's predicate together; true for no tokens.
    static ItemPredicate predicate(const std::string& text, bool secondGuesses);

    // Applies the search text `text`, as typed, to the list's rows (always filtering from all
    // members, in member order) and updates the counts; the kind and everywhere searches leave the
    // rows alone and only say what to run.
    static ListSearchOutcome apply(const std::string& text, AudioMLItemsList& items, ListSearchCounts& counts,
                                   bool secondGuesses);
    // The same with the process-wide counts and the second-guesses setting.
    static ListSearchOutcome apply(const std::string& text, AudioMLItemsList& items);

    static std::string notAnalyzedMessage(int64_t count);
    static std::string noMatchMessage(const std::string& text);
};

}  // namespace tl
