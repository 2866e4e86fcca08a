#pragma once
// The collection file: one compact UTF-8 JSON document {"selectedIndexes", "audioMLItems"} that
// stores a Library list (each sound's file URL, collected flag and classification, plus the rows
// that were selected). AudioMLItemsList's collection operations read and write it. Any thread.
#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "library/AudioMLItemSerialized.h"

namespace tl {

// The extension every collection file carries.
inline constexpr const char* collectionFileExtension = "Tonalith";

struct AudioMLItemListSerialized {
    std::vector<int64_t> selectedIndexes;
    std::vector<AudioMLItemSerialized> audioMLItems;
};

// Throws tl::Error when a number is not finite.
void to_json(nlohmann::json& json, const AudioMLItemListSerialized& list);
// Throws tl::Error on a missing or null key, a wrong type, an index that is not a whole number, or
// a bad item.
void from_json(const nlohmann::json& json, AudioMLItemListSerialized& list);

}  // namespace tl
