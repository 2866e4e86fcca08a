#pragma once
// The listings of folders the folder scan has read, kept in memory for the life of the process
// and valid while a folder's content modification time is unchanged, so walking a tree again
// reads only the folders that changed. Bounded by count. Any thread (guarded by its own lock).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tl {

// One entry of a listing.
struct CachedDirEntry {
    std::string name;             // last path component, bytes as the file system gives them
    bool isDirectory = false;     // a package counts as a folder
    bool isSymbolicLink = false;
    bool isPackage = false;
    int64_t fileSize = 0;         // bytes; 0 where not known (folders, and files the scan never collects)

    bool operator==(const CachedDirEntry&) const = default;
};

class DirectoryListingCache {
public:
    static constexpr size_t maxEntries = 1024;

    static DirectoryListingCache& shared();

    using Entries = std::shared_ptr<const std::vector<CachedDirEntry>>;

    // The listing stored for the folder when its date is within a millisecond of the given one,
    // or null. The listing is never changed once stored, so the caller may keep it. Dates are
    // seconds since 1970.
    Entries cachedEntries(const std::filesystem::path& directory, double modificationDate) const;
    void storeEntries(std::vector<CachedDirEntry> entries, const std::filesystem::path& directory,
                      double modificationDate);

    size_t count() const;

private:
    struct Listing {
        double mtime = 0;
        Entries entries;
    };

    mutable std::mutex lock_;
    std::unordered_map<std::string, Listing> store_;  // key: the folder's standardized path
};

}  // namespace tl
