#pragma once
// One sound of the Library: its file, the sound model's answer (category, confidence, second
// guess, pitch), what the file system and the file's own metadata say about it, and the marks the
// Library sets. Shared by reference (std::shared_ptr) between lists, views and background reads.
// Built cheaply on any thread (no constructor touches the file), then owned by the main thread:
// fields are written there only, and the one background metadata load changes the item only in
// its main-thread step.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/AudioDescriptors.h"
#include "audio/AudioFile.h"
#include "library/AudioMetadataReader.h"

namespace tl {

class AudioMLItem : public std::enable_shared_from_this<AudioMLItem> {
public:
    using Date = std::chrono::system_clock::time_point;

    // The file system attributes the metadata load read.
    struct FileAttributes {
        uint64_t size = 0;
        std::optional<Date> modificationDate;
        std::optional<Date> creationDate;  // the birth time where the file system keeps one
        uint32_t permissions = 0;
    };

    // Posted on the main thread when a metadata load ends, with {"item": std::shared_ptr<AudioMLItem>}.
    static constexpr const char* didLoadMetadataNotification = "AudioMLItemDidLoadMetadata";

    struct ForSerialized {};
    struct ForCSV {};

    // The classifier's item for a classified file.
    AudioMLItem(std::optional<std::filesystem::path> url, std::optional<AudioFileFormat> audioFormat, double duration,
                std::string category, double probability);
    // An item rebuilt from its stored form (collection files, drags, lists).
    AudioMLItem(ForSerialized, std::optional<std::filesystem::path> url, bool collection, bool overrideCategory,
                std::optional<std::string> category, double probability, std::optional<std::string> secondaryCategory,
                double secondaryProbability, std::optional<double> primaryFrequency);
    // An item of the classification dataset lists.
    AudioMLItem(ForCSV, std::optional<std::filesystem::path> url, std::string category);

    // ---- stored fields ----
    bool accessFailed = false;  // the last load could not read the file's attributes; never cleared
    bool didLoadMetadata = false;
    bool collection = false;
    bool isLoadingMetadata = false;
    std::optional<std::filesystem::path> url;
    std::optional<FileAttributes> fileAttributes;
    std::optional<AudioFileFormat> audioFormat;
    double duration = 0;  // seconds
    AudioMetadataFormat metadataType = AudioMetadataFormat::plain;
    std::optional<nlohmann::json> embeddedMetadata;  // field name → value
    std::optional<AudioDescriptors> descriptors;
    bool overrideCategory = false;
    std::optional<std::string> category;
    double probability = 0;
    std::optional<std::string> secondaryCategory;
    double secondaryProbability = 0;
    std::optional<double> primaryFrequency;  // Hz

    // ---- derived, computed on every read ----
    std::optional<std::string> pathname() const;
    // A path sets the URL; nothing leaves it unchanged.
    void setPathname(const std::optional<std::string>& path);
    std::optional<std::string> name() const;
    std::string formattedFolderPath() const;
    Date modifiedDate() const;
    std::string modifiedDateString() const;
    std::string lithDescription() const;
    std::string tagsJoined() const;
    std::string tagsText() const;
    std::string embeddedDescription() const;
    uint32_t channels() const;
    double sampleRate() const;
    std::string secondsString() const;

    // The properties that views, sorts and search predicates read by name, as JSON (null for none);
    // null for a name that is not one of them.
    nlohmann::json valueForKey(const std::string& key) const;

    // ---- operations ----
    void setOverrideCategory(const std::string& category);
    // Main thread; the item must be held by a std::shared_ptr (the read holds it weakly, so an
    // item dropped meanwhile is left alone). Starts the one background read of attributes, embedded metadata, format and
    // duration unless it is done or under way; returns at once.
    void loadMetadataIfNeeded();
    void addFinderTag(const std::string& tag);
    static std::optional<std::vector<std::string>> finderTagNames(const std::filesystem::path& url);

    // The date that sorts before every real one.
    static Date distantPast();

    // Tests decide which paths count as lying on a local volume; nothing restores the real test.
    static void setLocalVolumeTestForTesting(std::function<bool(const std::filesystem::path&)> isLocal);

private:
    using ApplyStep = std::function<void(AudioMLItem&)>;
    static ApplyStep readMetadata(const std::filesystem::path& url);
    struct DeepFeatures {
        AudioFileFormat format;
        std::optional<double> duration;
    };
    static std::optional<DeepFeatures> readDeepFeatures(const std::filesystem::path& url);

    mutable std::optional<Date> cachedModifiedDate;
};

}  // namespace tl
