#include "library/AudioMetadataReader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "metadata/EmbeddedMetadata.h"
#include "platform/NumberText.h"
#include "px/AudioFileService.h"
#include "px/PXAppleLoop.h"

namespace tl {

namespace {

// One metadata item of a file as the container reader reports it: a tag, or the mere presence of
// a descriptive chunk (which has a key but no text).
struct MetadataItem {
    std::string key;
    std::optional<std::string> commonKey;
    std::optional<std::string> text;
    std::optional<double> number;
};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The tag names the container reader gives that have a format-independent (common) name.
std::optional<std::string> commonKeyFor(const std::string& key) {
    if (key == "title") return "title";
    if (key == "artist") return "artist";
    if (key == "album") return "albumName";
    if (key == "copyright") return "copyrights";
    if (key == "year") return "creationDate";
    if (key == "genre") return "type";
    if (key == "comments") return "description";
    if (key == "encoding application") return "software";
    return std::nullopt;
}

// The chunks whose presence says something about the kind of metadata.
constexpr const char* kMarkerChunks[] = {"acid", "bext", "basc", "trns", "cate", "strg"};

// An Apple Loop's facts as items under their display names; its tempo is the item "tempo" with
// the beats per minute as a number, and a list of descriptors is one comma-separated text.
void appendLoopItems(const std::string& path, std::vector<MetadataItem>& items) {
    px::PXAppleLoop loop(path);
    if (!loop.isAppleLoop()) return;
    loop.readAppleLoopAttributes();
    for (const auto& [key, value] : loop.propertyDictionary().items()) {
        std::optional<std::string> text;
        if (value.is_string()) {
            text = value.get<std::string>();
        } else if (value.is_array()) {
            std::string joined;
            for (const auto& part : value) {
                if (!part.is_string()) continue;
                if (!joined.empty()) joined += ", ";
                joined += part.get<std::string>();
            }
            text = joined;
        }
        if (!text) continue;
        if (key == "BPM") {
            items.push_back({"tempo", std::nullopt, text, parseDouble(*text)});
        } else {
            items.push_back({key, std::nullopt, text, std::nullopt});
        }
    }
}

std::vector<MetadataItem> readItems(const std::string& path) {
    std::vector<MetadataItem> items;
    std::unique_ptr<px::AudioFileService> file;
    if (px::AudioFileService::open(path, px::AudioFilePermission::read, file) != px::audiofile::kNoErr || !file) {
        return items;
    }
    for (const auto& [key, value] : file->infoDictionary()) {
        if (key == "approximate duration in seconds") continue;  // a fact of the audio, not a tag
        MetadataItem item{key, commonKeyFor(key), value, std::nullopt};
        if (key == "tempo") item.number = parseDouble(value);
        items.push_back(std::move(item));
    }
    for (const char* chunk : kMarkerChunks) {
        if (file->userDataCount(px::fourCC(chunk)) > 0) items.push_back({chunk, std::nullopt, std::nullopt, std::nullopt});
    }
    const uint32_t container = file->fileFormat();
    file.reset();
    if (container == px::fourCC("AIFF") || container == px::fourCC("AIFC") || container == px::fourCC("caff")) {
        appendLoopItems(path, items);
    }
    return items;
}

void copyItemFields(const std::vector<MetadataItem>& items, nlohmann::json& attributes) {
    for (const auto& item : items) {
        const std::string& name = item.commonKey ? *item.commonKey : item.key;
        if (name.empty() || !item.text) continue;
        attributes[name] = *item.text;
    }
}

bool anyKey(const std::vector<MetadataItem>& items, bool lowerCase, std::initializer_list<const char*> parts) {
    for (const auto& item : items) {
        const std::string key = lowerCase ? lowered(item.key) : item.key;
        for (const char* part : parts) {
            if (key.find(part) != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<AudioMetadataReader> AudioMetadataReader::make(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) return nullptr;
    std::unique_ptr<AudioMetadataReader> reader(new AudioMetadataReader(path));
    reader->read();
    return reader;
}

void AudioMetadataReader::read() {
    std::string ext = url.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    ext = lowered(ext);
    const std::vector<MetadataItem> items = readItems(url.string());

    if (ext == "mp3" || ext == "mp2" || ext == "m4a" || ext == "aac" || ext == "mp4") {
        format = AudioMetadataFormat::aacMPEG;
        copyItemFields(items, attributes);
        return;
    }
    const bool loopCapable = ext == "caf" || ext == "aif" || ext == "aiff";
    if (loopCapable && anyKey(items, false, {"loop", "tempo", "key"})) {
        format = AudioMetadataFormat::appleLoop;
        copyItemFields(items, attributes);
        for (const auto& item : items) {
            if (item.key.find("tempo") != std::string::npos && item.number) {
                attributes["BPM"] = shortestNumberText(*item.number);
            }
        }
        return;
    }
    const auto chunkFields = EmbeddedMetadata::readBroadcastWaveFields(url);
    if (!chunkFields.empty()) {
        format = AudioMetadataFormat::broadcastWave;
        for (const auto& [name, value] : chunkFields) attributes[name] = value;
        if (ext == "wav" || ext == "bwf" || ext == "wave") return;
    }
    if (ext == "wav" || ext == "bwf") {
        if (anyKey(items, true, {"bext", "originator"})) {
            format = AudioMetadataFormat::broadcastWave;
        } else if (anyKey(items, true, {"acid", "tempo"})) {
            format = AudioMetadataFormat::acidLoop;
        } else {
            format = AudioMetadataFormat::plain;
        }
    } else {
        format = AudioMetadataFormat::plain;
    }
    copyItemFields(items, attributes);
}

}  // namespace tl
