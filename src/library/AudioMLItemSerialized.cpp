#include "library/AudioMLItemSerialized.h"

#include "library/AudioMLItem.h"

namespace tl {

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

}  // namespace tl
