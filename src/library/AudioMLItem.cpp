#include "library/AudioMLItem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <QDateTime>
#include <QLocale>

#include "foundation/NetworkVolumeManager.h"
#include "foundation/Settings.h"
#include "library/AudioFileExtensions.h"
#include "metadata/TagStore.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

std::mutex& volumeTestLock() {
    static std::mutex lock;
    return lock;
}

std::function<bool(const fs::path&)>& volumeTest() {
    static std::function<bool(const fs::path&)> test;
    return test;
}

bool onLocalVolume(const fs::path& url) {
    std::function<bool(const fs::path&)> test;
    {
        std::lock_guard guard(volumeTestLock());
        test = volumeTest();
    }
    return test ? test(url) : isOnLocalVolume(url);
}

AudioMLItem::Date dateFrom(const struct timespec& time) {
    using namespace std::chrono;
    return AudioMLItem::Date(duration_cast<system_clock::duration>(seconds(time.tv_sec) + nanoseconds(time.tv_nsec)));
}

std::optional<AudioMLItem::FileAttributes> readFileAttributes(const fs::path& path) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::nullopt;
    AudioMLItem::FileAttributes attributes;
    attributes.size = info.stx_size;
    attributes.modificationDate = dateFrom({static_cast<time_t>(info.stx_mtime.tv_sec), info.stx_mtime.tv_nsec});
    if (info.stx_mask & STATX_BTIME) {
        attributes.creationDate = dateFrom({static_cast<time_t>(info.stx_btime.tv_sec), info.stx_btime.tv_nsec});
    }
    attributes.permissions = info.stx_mode & 07777;
    return attributes;
}

std::string lowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::string textField(const nlohmann::json& fields, const char* key) {
    const auto found = fields.find(key);
    return found != fields.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int64_t millisSinceEpoch(AudioMLItem::Date date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

}  // namespace

AudioMLItem::AudioMLItem(std::optional<fs::path> url, std::optional<AudioFileFormat> audioFormat, double duration,
                         std::string category, double probability)
    : url(std::move(url)),
      audioFormat(std::move(audioFormat)),
      duration(duration),
      category(std::move(category)),
      probability(probability) {}

AudioMLItem::AudioMLItem(ForSerialized, std::optional<fs::path> url, bool collection, bool overrideCategory,
                         std::optional<std::string> category, double probability,
                         std::optional<std::string> secondaryCategory, double secondaryProbability,
                         std::optional<double> primaryFrequency)
    : collection(collection),
      url(std::move(url)),
      overrideCategory(overrideCategory),
      category(std::move(category)),
      probability(probability),
      secondaryCategory(std::move(secondaryCategory)),
      secondaryProbability(secondaryProbability),
      primaryFrequency(primaryFrequency) {}

AudioMLItem::AudioMLItem(ForCSV, std::optional<fs::path> url, std::string category)
    : url(std::move(url)), category(std::move(category)) {}

// ---- derived properties ----

std::optional<std::string> AudioMLItem::pathname() const {
    if (!url) return std::nullopt;
    return url->string();
}

void AudioMLItem::setPathname(const std::optional<std::string>& path) {
    if (path) url = fs::path(*path);
}

std::optional<std::string> AudioMLItem::name() const {
    if (!url) return std::nullopt;
    return url->filename().string();
}

std::string AudioMLItem::formattedFolderPath() const {
    if (!url) return {};
    const fs::path folder = url->parent_path();
    return folder.filename().string() + " - " + folder.parent_path().string();
}

AudioMLItem::Date AudioMLItem::distantPast() {
    // 0001-01-01 00:00:00 UTC
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(-62135596800LL)));
}

AudioMLItem::Date AudioMLItem::modifiedDate() const {
    if (fileAttributes && fileAttributes->modificationDate) return *fileAttributes->modificationDate;
    if (cachedModifiedDate) return *cachedModifiedDate;
    if (url) {
        struct stat info {};
        if (::stat(url->c_str(), &info) == 0) {
            cachedModifiedDate = dateFrom(info.st_mtim);
            return *cachedModifiedDate;
        }
    }
    return distantPast();
}

std::string AudioMLItem::modifiedDateString() const {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(millisSinceEpoch(modifiedDate()));
    return QLocale::system().toString(when, QStringLiteral("MM/dd/yyyy h:mm AP")).toStdString();
}

std::string AudioMLItem::lithDescription() const {
    if (!category) return {};
    if (Settings::showSecondGuesses() && secondaryCategory && !secondaryCategory->empty()) {
        return *category + " (" + *secondaryCategory + ")";
    }
    return *category;
}

std::string AudioMLItem::tagsJoined() const {
    if (!url) return {};
    const auto tags = TagStore::shared().tags(url->string());
    if (tags.empty()) return {};
    std::string joined = "|";
    for (const auto& tag : tags) joined += tag + "|";
    return joined;
}

std::string AudioMLItem::tagsText() const {
    if (!url) return {};
    std::string text;
    for (const auto& tag : TagStore::shared().tags(url->string())) {
        if (!text.empty()) text += ", ";
        text += tag;
    }
    return text;
}

std::string AudioMLItem::embeddedDescription() const {
    if (!embeddedMetadata) return "--";
    const nlohmann::json& fields = *embeddedMetadata;
    auto joined = [&](std::initializer_list<const char*> keys) {
        std::string text;
        for (const char* key : keys) {
            const auto found = fields.find(key);
            if (found == fields.end() || !found->is_string()) continue;
            if (!text.empty()) text += ": ";
            text += found->get<std::string>();
        }
        return text;
    };
    switch (metadataType) {
        case AudioMetadataFormat::appleLoop: return joined({"Descriptors", "Instrument Category", "Instrument Name"});
        case AudioMetadataFormat::acidLoop: return textField(fields, "Keywords");
        case AudioMetadataFormat::broadcastWave: return textField(fields, "Description");
        case AudioMetadataFormat::sndm: return joined({"Description", "Category", "Instrument"});
        case AudioMetadataFormat::plain:
        case AudioMetadataFormat::aacMPEG: break;
    }
    return "--";
}

uint32_t AudioMLItem::channels() const { return audioFormat ? audioFormat->channelCount : 0; }

double AudioMLItem::sampleRate() const { return audioFormat ? audioFormat->sampleRate : 0; }

std::string AudioMLItem::secondsString() const {
    long long whole = 0, millis = 0;
    // A length that is not a finite number shows as zero, like an unknown one.
    if (std::isfinite(duration) && duration > 0) {
        const double truncated = std::trunc(duration);
        millis = std::min(999LL, static_cast<long long>(std::ceil((duration - truncated) * 1000)));
        whole = static_cast<long long>(std::fmod(truncated, 86400.0));  // the clock wraps after a day
    }
    const long long hours = whole / 3600, minutes = (whole % 3600) / 60, seconds = whole % 60;
    char text[40];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", hours, minutes, seconds, millis);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", minutes, seconds, millis);
    }
    return text;
}

nlohmann::json AudioMLItem::valueForKey(const std::string& key) const {
    using nlohmann::json;
    auto optional = [](const auto& value) { return value ? json(*value) : json(); };
    if (key == "url" || key == "pathname") return optional(pathname());
    if (key == "fileAttributes") {
        if (!fileAttributes) return json();
        json attributes{{"size", fileAttributes->size}, {"permissions", fileAttributes->permissions}};
        if (fileAttributes->modificationDate) attributes["modificationDate"] = millisSinceEpoch(*fileAttributes->modificationDate) / 1000.0;
        if (fileAttributes->creationDate) attributes["creationDate"] = millisSinceEpoch(*fileAttributes->creationDate) / 1000.0;
        return attributes;
    }
    if (key == "audioFormat") return audioFormat ? audioFormat->settings() : json();
    if (key == "duration") return duration;
    if (key == "metadataType") return static_cast<int32_t>(metadataType);
    if (key == "embeddedMetadata") return embeddedMetadata ? *embeddedMetadata : json();
    if (key == "overrideCategory") return overrideCategory;
    if (key == "category") return optional(category);
    if (key == "probability") return probability;
    if (key == "secondaryCategory") return optional(secondaryCategory);
    if (key == "secondaryProbability") return secondaryProbability;
    if (key == "name") return optional(name());
    if (key == "modifiedDate") return millisSinceEpoch(modifiedDate()) / 1000.0;  // seconds since 1970
    if (key == "modifiedDateString") return modifiedDateString();
    if (key == "lithDescription") return lithDescription();
    if (key == "tagsJoined") return tagsJoined();
    if (key == "tagsText") return tagsText();
    if (key == "embeddedDescription") return embeddedDescription();
    if (key == "channels") return channels();
    if (key == "sampleRate") return sampleRate();
    if (key == "secondsString") return secondsString();
    return json();
}

// ---- operations ----

void AudioMLItem::setOverrideCategory(const std::string& newCategory) {
    if (!overrideCategory) {
        // The second guess keeps the model's own answer however often the user overrides.
        secondaryCategory = category;
        secondaryProbability = probability;
    }
    category = newCategory;
    probability = 1.0;
    overrideCategory = true;
}

void AudioMLItem::loadMetadataIfNeeded() {
    if (didLoadMetadata || isLoadingMetadata || !url) return;
    isLoadingMetadata = true;
    const fs::path copied = *url;
    std::weak_ptr<AudioMLItem> weak = weak_from_this();
    // A serial utility queue: one file read at a time keeps a long list from flooding the disk.
    Queue::named("audio-ml-item-metadata").async([weak, copied] {
        if (weak.expired()) return;
        ApplyStep apply = readMetadata(copied);
        onMain([weak, apply = std::move(apply)] {
            const std::shared_ptr<AudioMLItem> item = weak.lock();
            if (!item) return;
            apply(*item);
            item->isLoadingMetadata = false;
            postNotificationOnMain(didLoadMetadataNotification, nullptr, {{"item", item}});
        });
    });
}

AudioMLItem::ApplyStep AudioMLItem::readMetadata(const fs::path& url) {
    auto attributes = readFileAttributes(url);
    if (!attributes) return [](AudioMLItem& item) { item.accessFailed = true; };
    std::shared_ptr<AudioMetadataReader> reader = AudioMetadataReader::make(url.string());
    const auto deep = readDeepFeatures(url);
    return [attributes, reader, deep](AudioMLItem& item) {
        item.fileAttributes = attributes;
        if (reader) {
            item.metadataType = reader->format;
            item.embeddedMetadata = reader->attributes;
            item.didLoadMetadata = true;
        }
        if (deep) {
            item.audioFormat = deep->format;
            if (deep->duration) item.duration = *deep->duration;
        }
    };
}

std::optional<AudioMLItem::DeepFeatures> AudioMLItem::readDeepFeatures(const fs::path& url) {
    const std::string ext = lowerExtension(url);
    if (ext.empty() || !audioFileExtensions().count(ext)) return std::nullopt;
    // Files on network volumes are never opened here: a share that stops answering would hold
    // the read for a long time.
    if (!onLocalVolume(url)) return std::nullopt;
    std::unique_ptr<AudioFile> file;
    try {
        file = AudioFile::open(url);
    } catch (const std::exception&) {
        return std::nullopt;  // not readable as audio: format and duration stay as given
    }
    if (!file) return std::nullopt;
    DeepFeatures features{file->fileFormat(), std::nullopt};
    if (features.format.sampleRate > 0) features.duration = double(file->length()) / features.format.sampleRate;
    return features;
}

void AudioMLItem::addFinderTag(const std::string& tag) {
    if (!url) return;
    auto tags = finderTagNames(*url);
    if (!tags) return;
    if (std::find(tags->begin(), tags->end(), tag) != tags->end()) return;
    tags->push_back(tag);
    try {
        ExtendedAttributes::setTags(fs::path(url->string()), *tags);
    } catch (const std::exception& error) {
        // Reported and dropped: a tag that cannot be written never changes the item.
        printLine(error.what());
    }
}

std::optional<std::vector<std::string>> AudioMLItem::finderTagNames(const fs::path& url) {
    try {
        return ExtendedAttributes::tags(fs::path(url.string()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AudioMLItem::setLocalVolumeTestForTesting(std::function<bool(const fs::path&)> isLocal) {
    std::lock_guard guard(volumeTestLock());
    volumeTest() = std::move(isLocal);
}

}  // namespace tl
