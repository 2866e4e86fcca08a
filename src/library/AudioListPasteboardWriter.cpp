#include "library/AudioListPasteboardWriter.h"

#include <system_error>

#include "library/AudioListnternalDragItems.h"
#include "library/AudioMLItem.h"
#include "library/AudioMLItemSerialized.h"
#include "library/SessionBinStore.h"

namespace tl {

const std::string& AudioListPasteboardWriter::audioMLItemSerializedType() {
    static const std::string type = "com.quorlaudio.tonalith.audioMLItemSerialized";
    return type;
}

AudioListPasteboardWriter::AudioListPasteboardWriter(std::filesystem::path url_, std::shared_ptr<AudioMLItem> item)
    : url(std::move(url_)), audioMLItem(std::move(item)) {
    if (!audioMLItem) return;
    if (auto serialized = AudioMLItemSerialized::fromItem(*audioMLItem))
        AudioListnternalDragItems::shared().audioMLItemSerialized.push_back(std::move(*serialized));
}

std::vector<std::string> AudioListPasteboardWriter::writableTypesForPasteboard() const {
    return {fileURLType, audioMLItemSerializedType()};
}

std::optional<std::string> AudioListPasteboardWriter::pasteboardPropertyListForType(const std::string& type) const {
    if (type != fileURLType || url.empty()) return std::nullopt;
    std::error_code failed;
    const std::filesystem::path absolute = url.is_absolute() ? url : std::filesystem::absolute(url, failed);
    if (failed) return std::nullopt;
    // One line of a text/uri-list: the percent-escaped URL ended by CR LF.
    return fileURLText(absolute) + "\r\n";
}

}  // namespace tl
