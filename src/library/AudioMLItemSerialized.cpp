#include "library/AudioMLItemSerialized.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "library/AudioMLItem.h"
#include "library/SessionBinStore.h"
#include "platform/Error.h"

namespace tl {

namespace {

using nlohmann::json;

double finite(double value, const char* key) {
    if (!std::isfinite(value)) throw Error(std::string("The value of ") + key + " is not a finite number");
    return value;
}

const json* present(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

const json& required(const json& object, const char* key) {
    const json* value = present(object, key);
    if (!value) throw Error(std::string("The item has no ") + key);
    return *value;
}

[[noreturn]] void wrongType(const char* key) { throw Error(std::string("The item's ") + key + " has the wrong type"); }

bool boolean(const json& value, const char* key) {
    if (!value.is_boolean()) wrongType(key);
    return value.get<bool>();
}

double number(const json& value, const char* key) {
    if (!value.is_number()) wrongType(key);
    return value.get<double>();
}

std::string text(const json& value, const char* key) {
    if (!value.is_string()) wrongType(key);
    return value.get<std::string>();
}

}  // namespace

std::optional<AudioMLItemSerialized> AudioMLItemSerialized::fromItem(const AudioMLItem& item) {
    if (!item.url) return std::nullopt;
    return AudioMLItemSerialized{*item.url,        item.collection,           item.overrideCategory,
                                 item.category,    item.probability,          item.secondaryCategory,
                                 item.secondaryProbability, item.primaryFrequency};
}

std::shared_ptr<AudioMLItem> AudioMLItemSerialized::makeItem() const {
    return std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, url, collection, overrideCategory.value_or(false),
                                         category, probability, secondaryCategory, secondaryProbability,
                                         primaryFrequency);
}

void to_json(json& out, const AudioMLItemSerialized& item) {
    // A URL is always absolute: a relative path would read back as a host name, not a file.
    std::error_code ignored;
    const std::filesystem::path absolute = item.url.is_absolute() ? item.url : std::filesystem::absolute(item.url, ignored);
    out = json::object();
    out["url"] = fileURLText(absolute);
    out["collection"] = item.collection;
    if (item.overrideCategory) out["overrideCategory"] = *item.overrideCategory;
    if (item.category) out["category"] = *item.category;
    out["probability"] = finite(item.probability, "probability");
    if (item.secondaryCategory) out["secondaryCategory"] = *item.secondaryCategory;
    out["secondaryProbability"] = finite(item.secondaryProbability, "secondaryProbability");
    if (item.primaryFrequency) out["primaryFrequency"] = finite(*item.primaryFrequency, "primaryFrequency");
}

void from_json(const json& in, AudioMLItemSerialized& item) {
    if (!in.is_object()) throw Error("The item is not an object");
    AudioMLItemSerialized read;
    const auto url = pathFromFileURLText(text(required(in, "url"), "url"));
    if (!url) throw Error("The item's url is not a file URL");
    read.url = *url;
    read.collection = boolean(required(in, "collection"), "collection");
    if (const json* value = present(in, "overrideCategory")) read.overrideCategory = boolean(*value, "overrideCategory");
    if (const json* value = present(in, "category")) read.category = text(*value, "category");
    read.probability = number(required(in, "probability"), "probability");
    if (const json* value = present(in, "secondaryCategory")) read.secondaryCategory = text(*value, "secondaryCategory");
    read.secondaryProbability = number(required(in, "secondaryProbability"), "secondaryProbability");
    if (const json* value = present(in, "primaryFrequency")) read.primaryFrequency = number(*value, "primaryFrequency");
    item = std::move(read);
}

}  // namespace tl
