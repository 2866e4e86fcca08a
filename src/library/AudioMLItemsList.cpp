#include "library/AudioMLItemsList.h"

#include <sys/stat.h>

#include <QList>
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
// independent of the user's language.
std::u32string sortText(const QString& text) {
    const QList<uint> points = text.normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(points.begin(), points.end());
}

std::u32string sortText(const std::string& text) { return sortText(QString::fromStdString(text)); }

std::u32string lowerCasedSortText(const std::string& text) {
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
    return std::get<std::u32string>(a) < std::get<std::u32string>(b);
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
        if (ascending) return comment.empty() ? std::u32string(1, U'\U0010FFFF') : lowerCasedSortText(comment);
        return lowerCasedSortText(comment);
    }
    if (key == "bpm") {
        if (item.descriptors && item.descriptors->bpm) return *item.descriptors->bpm;
        return ascending ? largestDouble : -1.0;
    }
    if (key == "musicalKey") {
        if (item.descriptors && item.descriptors->key) return sortText(*item.descriptors->key);
        return ascending ? std::u32string(U"~") : std::u32string();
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
    size_t next = 0;
    sort(descriptor, applyToAll, [&](const ItemRef&) { return &values[next++]; });
}

void AudioMLItemsList::sort(const SortDescriptor& descriptor, bool applyToAll, const SortValueLookup& value) {
    if (descriptor.key) {
        const bool ascending = descriptor.ascending;
        std::vector<std::pair<const SortValue*, ItemRef>> pairs;
        pairs.reserve(filteredAudioMLItems.size());
        bool known = true;
        for (const auto& item : filteredAudioMLItems) {
            const SortValue* v = value(item);
            if (!v) {
                known = false;
                break;
            }
            pairs.emplace_back(v, item);
        }
        if (known) {
            std::stable_sort(pairs.begin(), pairs.end(), [ascending](const auto& a, const auto& b) {
                return ascending ? sortValueLess(*a.first, *b.first) : sortValueLess(*b.first, *a.first);
            });
            for (size_t i = 0; i < pairs.size(); ++i) filteredAudioMLItems[i] = std::move(pairs[i].second);
        }
    }
    if (applyToAll) audioMLItems = filteredAudioMLItems;
}

}  // namespace tl
