#include "analysis/beats/BeatAnalysisCache.h"

#include <sys/stat.h>

#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "foundation/ProgramFolders.h"
#include "mcp/MCPTool.h"
#include "platform/FileIO.h"
#include "platform/FileURL.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/ModificationTime.h"
#include "platform/NumberText.h"

namespace fs = std::filesystem;

namespace tl {

namespace {

constexpr const char* kComponent = "BeatAnalysisCache";

}  // namespace

BeatAnalysisCache& BeatAnalysisCache::shared() {
    static auto* instance = new BeatAnalysisCache(std::nullopt, detectBeatAnalysis);
    return *instance;
}

fs::path BeatAnalysisCache::defaultFolder() { return folders::applicationSupport() / "BeatMarkers"; }

// The earlier layout kept its folder straight in the caches folder of the program's own
// container; here the program's caches root stands for it, so nothing of another program's is
// ever deleted.
fs::path BeatAnalysisCache::legacyFolder() { return cachesRoot() / "BeatMarkers"; }

BeatAnalysisCache::BeatAnalysisCache(fs::path probeRoot, BeatDetection detection)
    : BeatAnalysisCache(std::optional<fs::path>(std::move(probeRoot)), std::move(detection)) {}

BeatAnalysisCache::BeatAnalysisCache(std::optional<fs::path> probeRoot, BeatDetection detection)
    : probeRoot_(std::move(probeRoot)), detection_(std::move(detection)) {}

std::string BeatAnalysisCache::stableHash(std::string_view text) {
    uint64_t h = 5381;
    for (unsigned char byte : text) h = (h & 0x00FFFFFFFFFFFFFFull) * 127 + byte;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

std::string BeatAnalysisCache::cacheKey(const fs::path& file) {
    double seconds = 0;
    int64_t size = 0;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        seconds = modificationSeconds(info.st_mtim);
        size = static_cast<int64_t>(info.st_size);
    }
    const std::string location = absoluteFileURLText(file);
    return stableHash(location) + "-" +
           stableHash(location + "|" + pointedNumberText(seconds) + "|" + std::to_string(size));
}

fs::path BeatAnalysisCache::diskFolder() const { return probeRoot_ ? *probeRoot_ : defaultFolder(); }

fs::path BeatAnalysisCache::fileURL(const std::string& key) const { return diskFolder() / (key + ".json"); }

std::vector<std::string> BeatAnalysisCache::memoryOrder() const {
    std::lock_guard lock(mutex_);
    return ramOrder_;
}

BeatAnalysisResult BeatAnalysisCache::analysis(const fs::path& file, bool refresh) {
    return analysis(file, refresh, detection_);
}

BeatAnalysisResult BeatAnalysisCache::analysis(const fs::path& file, bool refresh, const BeatDetection& detection) {
    std::string key;
    {
        std::lock_guard lock(mutex_);
        removeLegacyFolderOnce();
        key = cacheKey(file);
        if (!refresh)
            if (auto held = lookUp(key)) return *held;
    }

    BeatAnalysisResult result;
    try {
        result = detection(file);
    } catch (const std::exception& failure) {
        // A sound the detector cannot read has no beats to offer; callers get the empty result.
        log(kComponent, "No beats for " + file.string() + ": " + failure.what());
        result = {};
    }

    if (result.duration > 0) {
        std::lock_guard lock(mutex_);
        remember(result, key);
        writeToDisk(result, key);
    }
    return result;
}

void BeatAnalysisCache::invalidate(const fs::path& file) {
    std::lock_guard lock(mutex_);
    forget(cacheKey(file));
}

std::optional<std::string> BeatAnalysisCache::report(const fs::path& file) {
    std::lock_guard lock(mutex_);
    if (auto held = lookUp(cacheKey(file))) return held->textReport(file);
    return std::nullopt;
}

std::optional<BeatAnalysisResult> BeatAnalysisCache::lookUp(const std::string& key) {
    if (const auto held = ram_.find(key); held != ram_.end()) return held->second;
    auto stored = readFromDisk(key);
    if (stored) remember(*stored, key);
    return stored;
}

std::optional<BeatAnalysisResult> BeatAnalysisCache::readFromDisk(const std::string& key) const {
    const fs::path entry = fileURL(key);
    const auto bytes = readWholeFile(entry, maxEntryBytes);
    if (!bytes) return std::nullopt;
    try {
        return decodeBeatAnalysis(*bytes);
    } catch (const Error& damaged) {
        // Left in place: the fresh analysis that follows this miss writes over it.
        log(kComponent, damaged.message() + " (" + entry.string() + "); the sound will be analysed again");
        return std::nullopt;
    }
}

void BeatAnalysisCache::remember(const BeatAnalysisResult& result, const std::string& key) {
    const auto [place, added] = ram_.insert_or_assign(key, result);
    if (added) ramOrder_.push_back(key);
    while (ramOrder_.size() > memoryLimit) {
        ram_.erase(ramOrder_.front());
        ramOrder_.erase(ramOrder_.begin());
    }
}

void BeatAnalysisCache::writeToDisk(const BeatAnalysisResult& result, const std::string& key) {
    makeFolders(diskFolder());
    std::string json;
    try {
        json = encodeBeatAnalysis(result);
        writeFileAtomically(fileURL(key), json);
    } catch (const Error& failure) {
        log(kComponent, failure.message());
        return;
    }

    // Only the version just written stays on disk for this location.
    const std::string location = key.substr(0, key.find('-') + 1);
    const std::string current = key + ".json";
    std::error_code ec;
    for (fs::directory_iterator it(diskFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(location) && name != current) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

void BeatAnalysisCache::forget(const std::string& key) {
    ram_.erase(key);
    std::erase(ramOrder_, key);
    std::error_code ignored;
    fs::remove(fileURL(key), ignored);
}

void BeatAnalysisCache::removeLegacyFolderOnce() {
    if (legacyChecked_) return;
    legacyChecked_ = true;
    if (probeRoot_) return;
    std::error_code ignored;
    fs::remove_all(legacyFolder(), ignored);
}

BeatAnalysisCache::RetentionProbeRecord BeatAnalysisCache::retentionProbe() {
    if (!testHooksEnabled()) throw MCPToolError("test hooks only");
    const fs::path root =
        folders::temporary() / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    std::error_code made;
    fs::create_directories(root, made);
    if (made) throw FileError::fromErrno(made.value(), root.string(), "created");

    std::optional<RetentionProbeRecord> record;
    std::exception_ptr failure;
    try {
        BeatAnalysisCache probe(root);
        record = probe.runRetentionProbe();
    } catch (...) {
        failure = std::current_exception();
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (failure) std::rethrow_exception(failure);
    return *record;
}

BeatAnalysisCache::RetentionProbeRecord BeatAnalysisCache::runRetentionProbe() {
    std::lock_guard lock(mutex_);
    const BeatAnalysisResult sample(120, {0, 0.5, 1, 1.5}, 2);
    const std::string sampleJson = encodeBeatAnalysis(sample);

    // Files that do not exist: their keys use time 0 and size 0.
    std::vector<fs::path> sounds;
    std::vector<std::string> keys;
    for (int i = 0; i < int(memoryLimit) + 2; ++i) {
        sounds.push_back(diskFolder() / ("sound-" + std::to_string(i) + ".wav"));
        keys.push_back(cacheKey(sounds.back()));
        writeFileAtomically(fileURL(keys.back()), sampleJson);
    }

    RetentionProbeRecord record;
    const auto firstBytes = readWholeFile(fileURL(keys.front()), maxEntryBytes);
    if (!firstBytes) throw Error("The beat analysis " + fileURL(keys.front()).string() + " could not be read back");
    record.setup_disk_only = decodeBeatAnalysis(*firstBytes).duration == 2 && ram_.empty();

    for (const auto& key : keys)
        if (lookUp(key)) ++record.hits;
    record.retained = int64_t(ram_.size());
    record.oldest_evicted = !ram_.contains(keys.front());
    record.disk_reused = lookUp(keys.front()).has_value();

    forget(keys.back());
    writeFileAtomically(fileURL(keys.back()), sampleJson);
    lookUp(keys.back());

    const std::set<std::string> ordered(ramOrder_.begin(), ramOrder_.end());
    record.order_consistent = ordered.size() == ramOrder_.size() && ordered.size() == ram_.size() &&
                              std::all_of(ordered.begin(), ordered.end(), [&](const auto& k) { return ram_.contains(k); });
    return record;
}

void to_json(nlohmann::json& json, const BeatAnalysisCache::RetentionProbeRecord& record) {
    json = {{"setup_disk_only", record.setup_disk_only}, {"hits", record.hits},
            {"retained", record.retained},               {"limit", record.limit},
            {"oldest_evicted", record.oldest_evicted},   {"disk_reused", record.disk_reused},
            {"order_consistent", record.order_consistent}};
}

}  // namespace tl
