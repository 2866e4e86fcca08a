#include "library/ItemPredicate.h"

#include <QString>
#include <nlohmann/json.hpp>

#include "library/AudioMLItem.h"
#include "library/FoldedText.h"

namespace tl {

namespace {

// The property's text, or nothing when it is absent or not text.
std::optional<QString> textValue(const AudioMLItem& item, const std::string& key) {
    const nlohmann::json value = item.valueForKey(key);
    if (!value.is_string()) return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// The text properties a search reads on every row, read in place rather than through JSON.
enum class TextKey { pathname, category, secondaryCategory, embeddedDescription, other };

TextKey textKey(const std::string& key) {
    if (key == "pathname" || key == "url") return TextKey::pathname;
    if (key == "category") return TextKey::category;
    if (key == "secondaryCategory") return TextKey::secondaryCategory;
    if (key == "embeddedDescription") return TextKey::embeddedDescription;
    return TextKey::other;
}

bool keyContains(const AudioMLItem& item, TextKey which, const std::string& key, std::string_view needle) {
    switch (which) {
        case TextKey::pathname: return item.url && containsIgnoringCase(item.url->native(), needle);
        case TextKey::category: return item.category && containsIgnoringCase(*item.category, needle);
        case TextKey::secondaryCategory:
            return item.secondaryCategory && containsIgnoringCase(*item.secondaryCategory, needle);
        case TextKey::embeddedDescription: return containsIgnoringCase(item.embeddedDescription(), needle);
        case TextKey::other: break;
    }
    const nlohmann::json value = item.valueForKey(key);
    return value.is_string() && containsIgnoringCase(value.get_ref<const std::string&>(), needle);
}

}  // namespace

ItemPredicate::ItemPredicate() : test_([](const AudioMLItem&) { return true; }) {}

ItemPredicate::ItemPredicate(Test test) : test_(std::move(test)) {}

ItemPredicate ItemPredicate::containsText(std::vector<std::string> keys, std::string text) {
    std::vector<std::pair<TextKey, std::string>> readers;
    for (auto& key : keys) readers.emplace_back(textKey(key), std::move(key));
    return ItemPredicate([readers = std::move(readers), needle = std::move(text)](const AudioMLItem& item) {
        for (const auto& [which, key] : readers)
            if (keyContains(item, which, key, needle)) return true;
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
