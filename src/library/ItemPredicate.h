#pragma once
// A yes-or-no test on a Library item, built from the names of the item's properties (those that
// AudioMLItem::valueForKey answers). The browser list builds its search filter from these pieces
// and hands it to AudioMLItemsList::filter; the list only evaluates it. Main thread.
#include <functional>
#include <string>
#include <vector>

namespace tl {

class AudioMLItem;

class ItemPredicate {
public:
    using Test = std::function<bool(const AudioMLItem&)>;

    // Holds for every item.
    ItemPredicate();
    explicit ItemPredicate(Test test);

    bool evaluate(const AudioMLItem& item) const { return test_(item); }

    // True when any of the named text properties contains `text`, ignoring case. A property that
    // is absent or not text never contains anything.
    static ItemPredicate containsText(std::vector<std::string> keys, std::string text);
    // True when the named text property ends with `suffix`, ignoring case.
    static ItemPredicate endsWithText(std::string key, std::string suffix);
    // True when the named property is absent or the empty text.
    static ItemPredicate isEmptyOrAbsent(std::string key);
    // The items not classified yet: no category (or an empty one), MIDI files excluded.
    static ItemPredicate notYetClassified();

    static ItemPredicate allOf(std::vector<ItemPredicate> terms);
    static ItemPredicate anyOf(std::vector<ItemPredicate> terms);
    ItemPredicate negated() const;

private:
    Test test_;
};

}  // namespace tl
