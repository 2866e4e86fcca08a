#include "library/AudioListnternalDragItems.h"

namespace tl {

AudioListnternalDragItems& AudioListnternalDragItems::shared() {
    static AudioListnternalDragItems* instance = new AudioListnternalDragItems();  // kept until the program ends
    return *instance;
}

std::vector<AudioMLItemSerialized> AudioListnternalDragItems::itemsForDrop(
    const std::vector<std::filesystem::path>& droppedFileURLs) const {
    if (!audioMLItemSerialized.empty()) return audioMLItemSerialized;
    std::vector<AudioMLItemSerialized> items;
    for (const auto& url : droppedFileURLs) {
        AudioMLItemSerialized item;
        item.url = url;
        item.overrideCategory = false;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace tl
