#pragma once
// The stored and dragged form of a Library item: what collection files and in-app drags keep of
// it. A plain value; any thread. In JSON the keys are the field names, the URL is an absolute
// "file" URL text, and an absent optional field is left out (read back from absent or null).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tl {

class AudioMLItem;

struct AudioMLItemSerialized {
    std::filesystem::path url;
    bool collection = false;
    std::optional<bool> overrideCategory;
    std::optional<std::string> category;
    double probability = 0;
    std::optional<std::string> secondaryCategory;
    double secondaryProbability = 0;
    std::optional<double> primaryFrequency;  // Hz

    // Nothing for an item without a URL; overrideCategory is always present.
    static std::optional<AudioMLItemSerialized> fromItem(const AudioMLItem& item);
    // A new item from the stored values (an absent overrideCategory counts as false); reads no file.
    std::shared_ptr<AudioMLItem> makeItem() const;
};

// Throws tl::Error when a number is not finite (JSON cannot carry it).
void to_json(nlohmann::json& json, const AudioMLItemSerialized& item);
// Throws tl::Error on a missing or null required key, a value of the wrong type, or a "url" that
// is not a file URL.
void from_json(const nlohmann::json& json, AudioMLItemSerialized& item);

}  // namespace tl
