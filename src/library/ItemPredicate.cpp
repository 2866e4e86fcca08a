#include "library/ItemPredicate.h"

#include <QString>
#include <nlohmann/json.hpp>

#include "library/AudioMLItem.h"

namespace tl {

namespace {

// The property's text, or nothing when it is absent or not text.
std::optional<QString> textValue(const AudioMLItem& item, const std::string& key) {
    const nlohmann::json value = item.valueForKey(key);
    if (!value.is_string()) return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string&>());
}

}  // namespace

ItemPredicate::ItemPredicate() : test_([](const AudioMLItem&) { return true; }) {}

ItemPredicate::ItemPredicate(Test test) : test_(std::move(test)) {}

ItemPredicate ItemPredicate::containsText(std::vector<std::string> keys, std::string text) {
    return ItemPredicate([keys = std::move(keys), needle = QString::fromStdString(text)](const AudioMLItem& item) {
        for (const auto& key : keys) {
            const auto value = textValue(item, key);
            if (value && value->contains(needle, Qt::CaseInsensitive)) return true;
        }
        return false;
    });
}

ItemPredicate ItemPredicate::endsWithText(std::string key, std::string suffix) {
    return ItemPredicate([key = std::move(key), suffix = QString::fromStdString(suffix)](const AudioMLItem& item) {
        const auto value = textValue(item, key);
        return value && value->endsWith(suffix, Qt::CaseInsensitive);
    });
}

ItemPredicate ItemPredicate::isEmptyOrAbsent(std::string key) {
    return ItemPredicate([key = std::move(key)](const AudioMLItem& item) {
        const nlohmann::json value = item.valueForKey(key);
        return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
    });
}

ItemPredicate ItemPredicate::notYetClassified() {
    return allOf({isEmptyOrAbsent("category"),
                  anyOf({endsWithText("pathname", ".mid"), endsWithText("pathname", ".midi"),
                         endsWithText("pathname", ".smf")})
                      .negated()});
}

ItemPredicate ItemPredicate::allOf(std::vector<ItemPredicate> terms) {
    return ItemPredicate([terms = std::move(terms)](const AudioMLItem& item) {
        for (const auto& term : terms)
            if (!term.evaluate(item)) return false;
        return true;
    });
}

ItemPredicate ItemPredicate::anyOf(std::vector<ItemPredicate> terms) {
    return ItemPredicate([terms = std::move(terms)](const AudioMLItem& item) {
        for (const auto& term : terms)
            if (term.evaluate(item)) return true;
        return false;
    });
}

ItemPredicate ItemPredicate::negated() const {
    return ItemPredicate([test = test_](const AudioMLItem& item) { return !test(item); });
}

}  // namespace tl
