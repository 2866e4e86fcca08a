#include "library/CollectionFile.h"

#include <QString>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "library/AudioMLItem.h"
#include "library/AudioMLItemsList.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/JsonWriter.h"

namespace tl {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const json& requiredArray(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) throw Error(std::string("The collection has no ") + key);
    if (!found->is_array()) throw Error(std::string("The collection's ") + key + " is not an array");
    return *found;
}

int64_t wholeNumber(const json& value) {
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) throw Error("An index is too large");
        return static_cast<int64_t>(value.get<uint64_t>());
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        // 2.0 is a whole number written with a fraction; 2.5 is not an index.
        const double d = value.get<double>();
        if (d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) return static_cast<int64_t>(d);
    }
    throw Error("An index is not a whole number");
}

// The extensions a caller may hand for a collection; any other ending belongs to the name.
bool isCollectionExtension(const std::string& extension) {
    const QString text = QString::fromStdString(extension);
    return text.compare(QStringLiteral(".Tonalith"), Qt::CaseInsensitive) == 0 ||
           text.compare(QStringLiteral(".collection"), Qt::CaseInsensitive) == 0;
}

// Steps 1 to 5 of a load: the list with its items, collected count and checked selection.
std::shared_ptr<AudioMLItemsList> readCollection(const fs::path& url) {
    const auto bytes = readWholeFile(AudioMLItemsList::collectionFileURL(url));
    if (!bytes) return nullptr;
    // parseJson refuses text that is not valid UTF-8.
    const auto document = parseJson(*bytes);
    if (!document) return nullptr;
    AudioMLItemListSerialized stored;
    try {
        stored = document->get<AudioMLItemListSerialized>();
    } catch (const std::exception&) {
        return nullptr;  // a wrong shape is reported by the result alone
    }
    auto list = std::make_shared<AudioMLItemsList>();
    for (const auto& serialized : stored.audioMLItems) {
        auto item = serialized.makeItem();
        if (item->collection) ++list->collectedCount;
        list->audioMLItems.push_back(item);
        list->filteredAudioMLItems.push_back(item);
    }
    const int64_t count = static_cast<int64_t>(list->audioMLItems.size());
    bool inRange = true;
    for (int64_t index : stored.selectedIndexes) inRange = inRange && index >= 0 && index < count;
    if (inRange) list->selectedIndexes = stored.selectedIndexes;
    return list;
}

}  // namespace

void to_json(json& out, const AudioMLItemListSerialized& list) {
    out = json::object();
    out["selectedIndexes"] = list.selectedIndexes;
    json items = json::array();
    for (const auto& item : list.audioMLItems) items.push_back(item);
    out["audioMLItems"] = std::move(items);
}

void from_json(const json& in, AudioMLItemListSerialized& list) {
    if (!in.is_object()) throw Error("The collection is not an object");
    AudioMLItemListSerialized read;
    for (const auto& index : requiredArray(in, "selectedIndexes")) read.selectedIndexes.push_back(wholeNumber(index));
    for (const auto& item : requiredArray(in, "audioMLItems")) read.audioMLItems.push_back(item.get<AudioMLItemSerialized>());
    list = std::move(read);
}

fs::path AudioMLItemsList::collectionFileURL(const fs::path& url) {
    fs::path file = url;
    while (!file.empty() && file.filename().empty() && file != file.root_path()) file = file.parent_path();
    // Only an extension of the program's own is replaced: "My.Drums" stays a name of its own
    // rather than becoming "My" and taking the place of another collection.
    if (isCollectionExtension(file.extension().string())) file.replace_extension();
    file += std::string(".") + collectionFileExtension;
    return file;
}

std::shared_ptr<AudioMLItemsList> AudioMLItemsList::loadCollectionWithUrl(const fs::path& url) {
    auto list = readCollection(url);
    if (list) list->needsToSave = false;
    return list;
}

bool AudioMLItemsList::saveCollectionWithUrl(const fs::path& url, const std::vector<ItemRef>& items,
                                             const std::vector<int64_t>& selectedIndexes) {
    AudioMLItemListSerialized stored;
    stored.selectedIndexes = selectedIndexes;
    for (const auto& item : items) {
        if (!item) continue;
        if (auto serialized = AudioMLItemSerialized::fromItem(*item)) stored.audioMLItems.push_back(std::move(*serialized));
    }
    try {
        const std::string text = writeJson(json(stored));
        writeFileAtomically(collectionFileURL(url), text);
    } catch (const std::exception&) {
        return false;  // an encoding or write failure is reported by the result alone
    }
    return true;
}

bool AudioMLItemsList::appendItems(const std::vector<AudioMLItemSerialized>& items, const fs::path& toCollectionAt) {
    if (items.empty()) return false;
    auto list = readCollection(toCollectionAt);
    if (!list) return false;
    for (const auto& serialized : items) {
        auto item = serialized.makeItem();
        if (item->collection) ++list->collectedCount;
        list->audioMLItems.push_back(item);
        list->filteredAudioMLItems.push_back(item);
    }
    return saveCollectionWithUrl(toCollectionAt, list->audioMLItems, list->selectedIndexes);
}

}  // namespace tl
