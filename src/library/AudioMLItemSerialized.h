#pragma once
// The stored and dragged form of a Library item: what collection files and in-app drags keep of
// it. A plain value; any thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

}  // namespace tl
