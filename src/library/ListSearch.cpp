#include "library/ListSearch.h"

#include <QString>

#include "foundation/Settings.h"
#include "library/AudioMLItemsList.h"

namespace tl {

namespace {

bool isSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

ListSearchCounts& ListSearchCounts::shared() {
    static ListSearchCounts counts;
    return counts;
}

std::string ListSearch::trimmed(const std::string& text) {
    const QString s = QString::fromStdString(text);
    qsizetype begin = 0, end = s.size();
    while (begin < end && isSpace(s[begin])) ++begin;
    while (end > begin && isSpace(s[end - 1])) --end;
    return s.mid(begin, end - begin).toStdString();
}

bool ListSearch::isNotAnalyzedQuery(const std::string& text) {
    const std::string query = QString::fromStdString(trimmed(text)).toLower().toStdString();
    for (const char* known : {"unanalyzed", "unanalysed", "not analyzed", "not analysed", "unclassified", "pending"})
        if (query == known) return true;
    return false;
}

ItemPredicate ListSearch::tokenPredicate(const SearchToken& token, bool secondGuesses) {
    if (token.isTag) return ItemPredicate::containsText({"tagsJoined"}, "|" + token.text + "|");
    if (secondGuesses)
        return ItemPredicate::containsText({"pathname", "category", "secondaryCategory", "embeddedDescription"},
                                           token.text);
    return ItemPredicate::containsText({"pathname", "category", "embeddedDescription"}, token.text);
}

ItemPredicate ListSearch::predicate(const std::string& text, bool secondGuesses) {
    std::vector<ItemPredicate> terms;
    for (const auto& token : searchTokens(text)) terms.push_back(tokenPredicate(token, secondGuesses));
    return ItemPredicate::allOf(std::move(terms));
}

std::string ListSearch::notAnalyzedMessage(int64_t count) {
    return std::to_string(count) +
           " not analyzed yet in this list — select them and right-click ▸ Analyze (Classify), or ask Vessa for the "
           "analysis overview of a folder";
}

std::string ListSearch::noMatchMessage(const std::string& text) {
    return "No names match “" + text + "” — try “? " + text + "” to search by what sounds are";
}

ListSearchOutcome ListSearch::apply(const std::string& text, AudioMLItemsList& items, ListSearchCounts& counts,
                                    bool secondGuesses) {
    ListSearchOutcome outcome;
    if (text.starts_with('?')) {
        outcome.kind = ListSearchOutcome::Kind::byKind;
        outcome.query = trimmed(text.substr(1));
        const std::string lowered = QString::fromStdString(outcome.query).toLower().toStdString();
        if (!lowered.empty() && lowered != counts.lastCountedKind) {
            counts.lastCountedKind = lowered;
            outcome.usageKey = "search.kind";
        }
        return outcome;
    }
    if (text.empty()) {
        counts.searchCounted = false;
        items.filteredAudioMLItems = items.audioMLItems;
        return outcome;
    }
    const bool everywhere = text.starts_with('*');
    if (!counts.searchCounted) {
        counts.searchCounted = true;
        outcome.usageKey = everywhere ? "search.everywhere" : "search.name";
    }
    if (everywhere) {
        outcome.kind = ListSearchOutcome::Kind::everywhere;
        outcome.query = trimmed(text.substr(1));
        return outcome;
    }
    if (isNotAnalyzedQuery(text)) {
        outcome.kind = ListSearchOutcome::Kind::notAnalyzed;
        items.filter(ItemPredicate::notYetClassified());
        outcome.message = notAnalyzedMessage(items.filteredCount());
        return outcome;
    }
    outcome.kind = ListSearchOutcome::Kind::plain;
    items.filter(predicate(text, secondGuesses));
    if (items.filteredAudioMLItems.empty()) outcome.message = noMatchMessage(text);
    return outcome;
}

ListSearchOutcome ListSearch::apply(const std::string& text, AudioMLItemsList& items) {
    return apply(text, items, ListSearchCounts::shared(), Settings::showSecondGuesses());
}

}  // namespace tl
