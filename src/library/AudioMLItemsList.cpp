#include "library/AudioMLItemsList.h"

#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <variant>

#include "library/AudioMLItem.h"
#include "metadata/FileAnnotationStore.h"

namespace tl {

namespace {

using ItemRef = AudioMLItemsList::ItemRef;

// Seconds between 1970-01-01 and 2001-01-01 (UTC), the reference date of "moddate".
constexpr double referenceDateOffset = 978307200.0;
constexpr double largestDouble = std::numeric_limits<double>::max();

// Text is compared by the code points of its canonically composed form: case-sensitive and
// independent of the user's language. UTF-8 bytes compared as unsigned give the code point order.
std::string sortText(const QString& text) { return text.normalized(QString::NormalizationForm_C).toStdString(); }

bool isASCII(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text is its own composed form, so most names skip the conversion.
std::string sortText(const std::string& text) { return isASCII(text) ? text : sortText(QString::fromStdString(text)); }

std::string lowerCasedSortText(const std::string& text) {
    if (isASCII(text)) {
        std::string lowered = text;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lowered;
    }
    return sortText(QString::fromStdString(text).toLower());
}

// A total order on numbers: a value that is not a number sorts after every number, so the sort
// stays well defined when a duration or a frequency is NaN.
bool numberLess(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}


double annotationRating(const AudioMLItem& item) {
    if (!item.url) return 0;
    return static_cast<double>(FileAnnotationStore::shared().annotation(*item.url).rating);
}

}  // namespace

bool sortValueLess(const SortValue& a, const SortValue& b) {
    if (const double* x = std::get_if<double>(&a)) return numberLess(*x, std::get<double>(b));
    return std::get<std::string>(a) < std::get<std::string>(b);
}

std::optional<SortValue> sortValue(const AudioMLItem& item, const std::string& key, bool ascending) {
    if (key == "name") return sortText(item.url ? item.url->filename().string() : std::string());
    if (key == "path") return sortText(item.url ? item.url->string() : std::string());
    if (key == "description") return sortText(item.lithDescription());
    if (key == "embedded") return sortText(item.embeddedDescription());
    if (key == "channels") return static_cast<double>(item.channels());
    if (key == "sampleRate") return item.sampleRate();
    if (key == "duration") return item.duration;
    if (key == "moddate") {
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(item.modifiedDate().time_since_epoch()).count();
        return static_cast<double>(millis) / 1000.0 - referenceDateOffset;
    }
    if (key == "collection") return item.collection ? 1.0 : 0.0;
    if (key == "freq") return item.primaryFrequency.value_or(0);
    if (key == "rating") return annotationRating(item);
    if (key == "comment") {
        // Items without a comment come last in both directions.
        std::string comment;
        if (item.url) comment = FileAnnotationStore::shared().annotation(*item.url).comment;
        const std::string last = "\xF4\x8F\xBF\xBF";  // U+10FFFF, after every other text
        if (ascending) return comment.empty() ? last : lowerCasedSortText(comment);
        return lowerCasedSortText(comment);
    }
    if (key == "bpm") {
        if (item.descriptors && item.descriptors->bpm) return *item.descriptors->bpm;
        return ascending ? largestDouble : -1.0;
    }
    if (key == "musicalKey") {
        if (item.descriptors && item.descriptors->key) return sortText(*item.descriptors->key);
        return ascending ? std::string("~") : std::string();
    }
    if (key == "level") {
        if (item.descriptors) return item.descriptors->rmsDb;
        return ascending ? largestDouble : -1000.0;
    }
    return std::nullopt;
}

namespace {

// Removes the first entry that is the same object.
void removeFirst(std::vector<ItemRef>& items, const ItemRef& item) {
    const auto found = std::find(items.begin(), items.end(), item);
    if (found != items.end()) items.erase(found);
}

}  // namespace

void AudioMLItemsList::append(const ItemRef& item) {
    if (!item) return;
    needsToSave = true;
    audioMLItems.push_back(item);
    filteredAudioMLItems.push_back(item);
}

void AudioMLItemsList::remove(const ItemRef& item) {
    needsToSave = true;
    if (!item) return;
    if (item->collection && collectedCount > 0) --collectedCount;
    removeFirst(audioMLItems, item);
    removeFirst(filteredAudioMLItems, item);
}

void AudioMLItemsList::removeMissingFiles() {
    std::vector<ItemRef> missing;
    for (const auto& item : audioMLItems) {
        if (!item->url) continue;
        // The entry's own attributes: a link whose target is gone still counts as present.
        struct stat info {};
        if (::lstat(item->url->c_str(), &info) != 0) missing.push_back(item);
    }
    if (missing.empty()) return;
    needsToSave = true;
    for (const auto& item : missing) remove(item);
}

void AudioMLItemsList::removeDuplicates(const std::vector<ItemRef>& items) {
    std::unordered_set<std::string> paths;
    std::vector<ItemRef> duplicates;
    for (const auto& item : items) {
        if (!item || !item->url) continue;
        if (!paths.insert(item->url->string()).second) duplicates.push_back(item);
    }
    if (duplicates.empty()) return;
    needsToSave = true;
    for (const auto& item : duplicates) remove(item);
}

void AudioMLItemsList::filter(const ItemPredicate& predicate) {
    std::vector<ItemRef> passing;
    for (const auto& item : audioMLItems)
        if (predicate.evaluate(*item)) passing.push_back(item);
    filteredAudioMLItems = std::move(passing);
}

void AudioMLItemsList::sort(const SortDescriptor& descriptor, bool applyToAll) {
    if (!descriptor.key) {
        if (applyToAll) audioMLItems = filteredAudioMLItems;
        return;
    }
    // Each value is computed once: rating and comment cost a store lookup per item.
    std::vector<SortValue> values;
    values.reserve(filteredAudioMLItems.size());
    for (const auto& item : filteredAudioMLItems) {
        auto value = sortValue(*item, *descriptor.key, descriptor.ascending);
        if (!value) {
            if (applyToAll) audioMLItems = filteredAudioMLItems;
            return;
        }
        values.push_back(std::move(*value));
    }
    sort(descriptor, applyToAll, [&](size_t row) { return &values[row]; });
}

void AudioMLItemsList::sort(const SortDescriptor& descriptor, bool applyToAll, const SortValueLookup& value,
                            std::vector<uint32_t>* moved) {
    if (moved) moved->clear();
    if (descriptor.key) {
        const bool ascending = descriptor.ascending;
        // Small entries of number, text and position are sorted, then the rows placed once: the
        // numbers sit in the entries, so comparing them touches no item or cache node.
        struct Entry {
            double number;
            uint64_t prefix;  // the text's first eight bytes, big-endian, zero-padded
            const std::string* text;
            uint32_t position;
        };
        const auto prefixOf = [](const std::string* text) {
            uint64_t prefix = 0;
            if (!text) return prefix;
            for (size_t i = 0; i < 8; ++i)
                prefix = (prefix << 8) | (i < text->size() ? static_cast<unsigned char>((*text)[i]) : 0u);
            return prefix;
        };
        std::vector<Entry> order;
        order.reserve(filteredAudioMLItems.size());
        bool known = true;
        for (size_t i = 0; i < filteredAudioMLItems.size(); ++i) {
            const SortValue* v = value(i);
            if (!v) {
                known = false;
                break;
            }
            const double* number = std::get_if<double>(v);
            const std::string* text = std::get_if<std::string>(v);
            order.push_back({number ? *number : 0, prefixOf(text), text, static_cast<uint32_t>(i)});
        }
        const auto less = [](const Entry& a, const Entry& b) {
            // Equal prefixes may still differ in length within them ("ab" and "ab\0"), so only a
            // differing prefix decides without the texts.
            if (a.text) return a.prefix != b.prefix ? a.prefix < b.prefix : *a.text < *b.text;
            return numberLess(a.number, b.number);
        };
        if (known) {
            std::stable_sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
                return ascending ? less(a, b) : less(b, a);
            });
            std::vector<ItemRef> sorted;
            sorted.reserve(order.size());
            for (const auto& entry : order) sorted.push_back(std::move(filteredAudioMLItems[entry.position]));
            filteredAudioMLItems = std::move(sorted);
            if (moved) {
                moved->reserve(order.size());
                for (const auto& entry : order) moved->push_back(entry.position);
            }
        }
    }
    if (applyToAll) audioMLItems = filteredAudioMLItems;
}

}  // namespace tl
