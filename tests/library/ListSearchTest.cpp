#include <gtest/gtest.h>

#include <functional>

#include "library/AudioMLItem.h"
#include "library/AudioMLItemsList.h"
#include "library/ListSearch.h"
#include "metadata/TagStore.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::AudioMLItem;
using tl::AudioMLItemsList;
using tl::ListSearch;
using tl::ListSearchCounts;
using tl::ListSearchOutcome;
using tl::SearchToken;
using ItemRef = AudioMLItemsList::ItemRef;
using Kind = ListSearchOutcome::Kind;

namespace {

ItemRef sound(const std::string& path, std::optional<std::string> category = {}, std::optional<std::string> second = {}) {
    return std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, fs::path(path), false, false, category, 0.5,
                                         second, 0.1, std::nullopt);
}

AudioMLItemsList listOf(const std::vector<ItemRef>& items) {
    AudioMLItemsList list;
    for (const auto& i : items) list.append(i);
    return list;
}

}  // namespace

TEST(SearchTokens, SplitsAtBlanksOutsideQuotesAndMarksTags) {
    struct Case { const char* text; std::vector<SearchToken> tokens; };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"kick  snare", {{"kick", false}, {"snare", false}}},
        {"\"warm pad\" bass", {{"warm pad", false}, {"bass", false}}},
        {"a\"b c\"d", {{"a\"b c\"d", false}}},  // quotes inside a token stay
        {"#dark TAG:Loud tag:\"my tag\"", {{"dark", true}, {"Loud", true}, {"my tag", true}}},
        {"# tag: \"", {{"\"", false}}},  // empty tags are dropped, a lone quote is kept
        {"\"\"", {}},
        {"kick\tsnare", {{"kick\tsnare", false}}},  // only the blank separates
        {"\"open quote rest", {{"\"open quote rest", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tl::searchTokens(c.text), c.tokens);
    }
}

TEST(ListSearch, PlainSearchFiltersAllMembersInMemberOrder) {
    const auto kick = sound("/lib/Drums/kick.wav", "Drums: Kick", "Percussion");
    const auto snare = sound("/lib/Drums/snare.wav", "Drums: Snare");
    const auto pad = sound("/lib/Keys/warm pad.wav", "Keys: Pad");
    const auto bare = sound("/lib/new/loop.wav");
    tl::TagStore::shared().setTags({"dark", "darker"}, {"/lib/Keys/warm pad.wav"});
    tl::TagStore::shared().setTags({"darkest"}, {"/lib/Drums/snare.wav"});

    struct Case { const char* text; bool secondGuesses; std::vector<ItemRef> rows; };
    const Case cases[] = {
        {"drums", false, {kick, snare}},
        {"DRUMS kick", false, {kick}},
        {"percussion", false, {}},
        {"percussion", true, {kick}},
        {"\"warm pad\"", false, {pad}},
        {"#dark", false, {pad}},          // a whole tag only: "darkest" does not match
        {"tag:DARKER keys", false, {pad}},
        {"new", false, {bare}},           // folder names count
        {" ", false, {kick, snare, pad, bare}},  // no tokens: every member
    };
    AudioMLItemsList list = listOf({kick, snare, pad, bare});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ListSearchCounts counts;
        const auto outcome = ListSearch::apply(c.text, list, counts, c.secondGuesses);
        EXPECT_EQ(outcome.kind, Kind::plain);
        EXPECT_TRUE(outcome.filtersList());
        EXPECT_EQ(list.filteredAudioMLItems, c.rows);
        EXPECT_EQ(outcome.message, c.rows.empty() ? ListSearch::noMatchMessage(c.text) : "");
    }
    EXPECT_EQ(ListSearch::noMatchMessage("zap"), "No names match “zap” — try “? zap” to search by what sounds are");

    // Emptying the field shows every member again.
    ListSearchCounts counts;
    EXPECT_EQ(ListSearch::apply("", list, counts, false).kind, Kind::showAll);
    EXPECT_EQ(list.filteredAudioMLItems, list.audioMLItems);
}

TEST(ListSearch, NotAnalyzedQueryCountsTheUnclassifiedRows) {
    AudioMLItemsList list = listOf({sound("/l/a.wav", "Bass"), sound("/l/b.wav"), sound("/l/c.wav", ""),
                                    sound("/l/d.MID"), sound("/l/e.smf")});
    for (const char* text : {"unanalyzed", "  Not Analysed\t", "PENDING", "unclassified"}) {
        SCOPED_TRACE(text);
        ListSearchCounts counts;
        const auto outcome = ListSearch::apply(text, list, counts, false);
        EXPECT_EQ(outcome.kind, Kind::notAnalyzed);
        EXPECT_EQ(list.filteredCount(), 2);
        EXPECT_EQ(outcome.message, ListSearch::notAnalyzedMessage(2));
    }
    EXPECT_EQ(ListSearch::notAnalyzedMessage(0),
              "0 not analyzed yet in this list — select them and right-click ▸ Analyze (Classify), or ask Vessa for "
              "the analysis overview of a folder");
    EXPECT_FALSE(ListSearch::isNotAnalyzedQuery("pending\n"));  // a line break is not trimmed
    EXPECT_FALSE(ListSearch::isNotAnalyzedQuery("not  analyzed"));
}

TEST(ListSearch, KindAndEverywhereSearchesLeaveTheRowsAndCountOnce) {
    AudioMLItemsList list = listOf({sound("/l/a.wav", "Bass"), sound("/l/b.wav", "Keys")});
    list.filter(tl::ItemPredicate::containsText({"category"}, "keys"));
    const auto rowsBefore = list.filteredAudioMLItems;
    ListSearchCounts counts;

    struct Step { const char* text; Kind kind; std::string query; std::optional<std::string> counted; };
    const Step steps[] = {
        {"?", Kind::byKind, "", std::nullopt},                        // empty kind: nothing counted
        {"? \u3000warm kick\t", Kind::byKind, "warm kick", "search.kind"},
        {"?WARM KICK", Kind::byKind, "WARM KICK", std::nullopt},      // the same kind in other letters
        {"*", Kind::everywhere, "", "search.everywhere"},
        {"*?  a kick ", Kind::everywhere, "?  a kick", std::nullopt},  // the stretch is counted already
        {"? snare", Kind::byKind, "snare", "search.kind"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        const auto outcome = ListSearch::apply(s.text, list, counts, false);
        EXPECT_EQ(outcome.kind, s.kind);
        EXPECT_EQ(outcome.query, s.query);
        EXPECT_EQ(outcome.usageKey, s.counted);
        EXPECT_FALSE(outcome.filtersList());
        EXPECT_EQ(list.filteredAudioMLItems, rowsBefore);
    }

    // A plain search in the same stretch is not counted again; emptying the field ends the stretch.
    EXPECT_EQ(ListSearch::apply("bass", list, counts, false).usageKey, std::nullopt);
    EXPECT_EQ(ListSearch::apply("", list, counts, false).usageKey, std::nullopt);
    EXPECT_EQ(ListSearch::apply("bass", list, counts, false).usageKey, "search.name");
    EXPECT_EQ(ListSearch::apply("?bass", list, counts, false).usageKey, "search.kind");
    EXPECT_TRUE(counts.searchCounted);  // the kind search leaves the stretch alone
}
