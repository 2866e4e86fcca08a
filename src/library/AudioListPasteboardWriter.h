#pragma once
// Puts one dragged Library sound on the drag pasteboard: it offers the sound's file as a file URL
// to any receiver and, when made, records the sound's classification in the in-app drag list for
// the program's own drop targets. Made and asked on the main thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class AudioMLItem;

class AudioListPasteboardWriter {
public:
    // The file URL type of the desktop's drag and drop.
    static constexpr const char* fileURLType = "text/uri-list";
    // The program's own type, offered beside the file URL; it carries no data.
    static const std::string& audioMLItemSerializedType();

    // Appends the item's serialised form (when it has a URL) to AudioListnternalDragItems::shared().
    AudioListPasteboardWriter(std::filesystem::path url, std::shared_ptr<AudioMLItem> audioMLItem);

    std::filesystem::path url;
    std::shared_ptr<AudioMLItem> audioMLItem;

    // The file URL type, then the program's own type. The pasteboard is not looked at.
    std::vector<std::string> writableTypesForPasteboard() const;
    // For the file URL type, the URL's text/uri-list line; nothing for every other type and for a
    // URL without a file path.
    std::optional<std::string> pasteboardPropertyListForType(const std::string& type) const;
};

}  // namespace tl
