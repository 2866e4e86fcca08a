#pragma once
// The one place that hands out waveform pyramids. A request is answered from memory, else from
// the file's cache file in "Tonalith/Waveforms" under the user's caches folder, else by building
// the pyramid (256 requested frames per peak) on a background thread; concurrent requests for one
// file share that build. A finished build is kept in memory and written to disk.
//
// Memory is bounded: pyramids are kept least recently used first out, weighed by their bytes, up
// to memoryLimit (the pyramid just handed out always stays, even when it alone is larger). Files
// on disk outlive the process; only invalidate() deletes one.
//
// Entries are named by cacheKey(file), which changes with the file's size or modification time:
// a changed file is built anew and its old entries stay unused. Any thread; one lock guards the
// state, and key computation and disk reads and writes happen under it, so requests for different
// files wait for each other's file work but never for a build.
#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/WaveformPyramid.h"

namespace tl {

// The 64-bit hash behind cache keys as 16 lowercase hex digits: h = 5381, then for each byte b
// h = (h & 0x00FFFFFFFFFFFFFF) · 127 + b.
std::string waveformKeyHash(std::string_view text);

class WaveformPyramidCache {
public:
    static constexpr int64_t kRequestedFramesPerPeak = 256;
    static constexpr size_t kDefaultMemoryLimit = size_t{128} << 20;  // bytes

    // The process-wide cache, made on first use and kept for the life of the process.
    static WaveformPyramidCache& shared();

    // A cache writing into `folder` (created with its parents on the first write).
    explicit WaveformPyramidCache(std::filesystem::path folder, size_t memoryLimit = kDefaultMemoryLimit);
    ~WaveformPyramidCache();
    WaveformPyramidCache(const WaveformPyramidCache&) = delete;
    WaveformPyramidCache& operator=(const WaveformPyramidCache&) = delete;

    // Blocks until the pyramid is there. Throws the build's error unchanged (the reader's opening
    // error, WaveformError, or WaveformBuildCancelled when invalidate() stopped it) to the
    // requester and to every caller that joined the build; nothing is kept after a failure.
    std::shared_ptr<const WaveformPyramid> pyramid(const std::filesystem::path& file);

    // Forgets the file as it is now: its memory entry, any running build (stopped before its next
    // read) and its cache file. Never fails.
    void invalidate(const std::filesystem::path& file);

    // "file://" + the percent-escaped absolute path, then "|<size>" and "|<mtime seconds>" when the
    // file system gives them, hashed with waveformKeyHash.
    static std::string cacheKey(const std::filesystem::path& file);
    std::filesystem::path fileURL(const std::string& key) const;
    std::optional<WaveformPyramid> readFromDisk(const std::string& key) const;
    // Atomic; failures are ignored (the pyramid is still kept in memory).
    void writeToDisk(const WaveformPyramid& pyramid, const std::string& key) const;

    // Bytes of the pyramids held in memory now, and how many there are.
    size_t memoryBytes() const;
    size_t memoryCount() const;

private:
    struct Build;
    struct Entry {
        std::shared_ptr<const WaveformPyramid> pyramid;
        size_t bytes = 0;
        std::list<std::string>::iterator use;
    };

    std::shared_ptr<const WaveformPyramid> cached(const std::string& key);
    void keep(const std::string& key, std::shared_ptr<const WaveformPyramid> pyramid);

    const std::filesystem::path folder_;
    const size_t memoryLimit_;
    mutable std::mutex lock_;
    std::map<std::string, Entry> ram_;
    std::list<std::string> recentUse_;  // most recent first
    size_t ramBytes_ = 0;
    std::map<std::string, std::shared_ptr<Build>> inFlight_;
};

}  // namespace tl
