#pragma once
// The one place the program asks for the tempo and beats of a sound file, so the beat detector runs
// once per version of a file. Results live in memory (at most memoryLimit entries, the oldest
// insertion evicted first, whatever was read since) and, one small JSON file per analysed file
// version, in a folder of their own ("BeatMarkers" in the program's data folder). A key names the
// file's location and its version (modification time and size): a touched or resized file simply
// stops being asked for under its old key, and a fresh analysis deletes the older versions' files.
//
// Operations take turns on the instance's lock, disk reads and writes included; a detection runs
// outside it, so lookups of other files go on meanwhile. Two overlapping misses of one file both
// run the detector and the last to finish stays. Any thread. Nothing here throws except the
// retention probe: a damaged disk entry is reported on the log and counts as a miss (a fresh
// analysis rewrites it); failed writes leave the result in memory only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/beats/BeatDetecting.h"

namespace tl {

class BeatAnalysisCache {
public:
    static constexpr size_t memoryLimit = 512;
    // A disk entry larger than this is refused unread: hours of beats stay far below it.
    static constexpr uint64_t maxEntryBytes = 64ull << 20;

    // What the retention probe found; keys as the automation hook replies with them.
    struct RetentionProbeRecord {
        bool setup_disk_only = false;
        int64_t hits = 0;
        int64_t retained = 0;
        int64_t limit = memoryLimit;
        bool oldest_evicted = false;
        bool disk_reused = false;
        bool order_consistent = false;
    };

    // The process-wide instance, made on first use, with its entries in defaultFolder().
    static BeatAnalysisCache& shared();
    // "BeatMarkers" in the program's data folder (which already names the program).
    static std::filesystem::path defaultFolder();
    // Where an earlier layout kept beat analyses, deleted once per run by the shared instance.
    static std::filesystem::path legacyFolder();

    // An instance whose disk entries lie directly in `probeRoot` (the retention probe's, and
    // tests'); it never touches the legacy folder.
    explicit BeatAnalysisCache(std::filesystem::path probeRoot, BeatDetection detection = detectBeatAnalysis);
    BeatAnalysisCache(const BeatAnalysisCache&) = delete;
    BeatAnalysisCache& operator=(const BeatAnalysisCache&) = delete;

    // The file's analysis from memory, else from disk, else from a detection (stored when its
    // duration is above 0). `refresh` skips the lookups. The empty result when nothing could be
    // measured; never throws.
    BeatAnalysisResult analysis(const std::filesystem::path& file, bool refresh = false);
    // The same, with this detection on a miss in place of the instance's: a caller that already
    // decodes the file for other analyses hands its samples to the detector this way.
    BeatAnalysisResult analysis(const std::filesystem::path& file, bool refresh, const BeatDetection& detection);
    // Drops the entry of the file's current version from memory and disk; other versions stay.
    void invalidate(const std::filesystem::path& file);
    // The text report of the cached result of the file's current version, from memory or disk;
    // nothing when neither holds one. Never runs the detector.
    std::optional<std::string> report(const std::filesystem::path& file);

    // Under test hooks only (else MCPToolError "test hooks only"): fills a throwaway instance in a
    // new temporary folder past the memory limit and reports how memory and disk behaved. The
    // first failure to write or read an entry is thrown once the folder is gone.
    static RetentionProbeRecord retentionProbe();

    // 16 lower-case hex digits: h = 5381, then h = (h & 0x00FFFFFFFFFFFFFF) * 127 + byte for each
    // UTF-8 byte, wrapping in 64 bits.
    static std::string stableHash(std::string_view text);
    // "<hash of the file URL>-<hash of URL|modification seconds|size>", 33 characters; a file
    // whose attributes cannot be read counts as time 0 and size 0.
    static std::string cacheKey(const std::filesystem::path& file);
    // The disk entry of a key: the disk folder / "<key>.json".
    std::filesystem::path fileURL(const std::string& key) const;
    // The keys in memory in the order they first entered it.
    std::vector<std::string> memoryOrder() const;

private:
    BeatAnalysisCache(std::optional<std::filesystem::path> probeRoot, BeatDetection detection);

    // All of these run with mutex_ held.
    std::filesystem::path diskFolder() const;
    std::optional<BeatAnalysisResult> lookUp(const std::string& key);
    std::optional<BeatAnalysisResult> readFromDisk(const std::string& key) const;
    void remember(const BeatAnalysisResult& result, const std::string& key);
    void writeToDisk(const BeatAnalysisResult& result, const std::string& key);
    void forget(const std::string& key);
    void removeLegacyFolderOnce();
    RetentionProbeRecord runRetentionProbe();

    const std::optional<std::filesystem::path> probeRoot_;
    const BeatDetection detection_;
    mutable std::mutex mutex_;
    std::map<std::string, BeatAnalysisResult> ram_;
    std::vector<std::string> ramOrder_;  // exactly the keys of ram_, each once, oldest first
    bool legacyChecked_ = false;
};

void to_json(nlohmann::json& json, const BeatAnalysisCache::RetentionProbeRecord& record);

}  // namespace tl
