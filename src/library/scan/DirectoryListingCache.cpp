#include "library/scan/DirectoryListingCache.h"

#include <cmath>

#include "platform/Folders.h"

namespace tl {

namespace {

// Dot and dot-dot steps removed; links in the path are not resolved, so a folder reached
// through a link has a listing of its own.
std::string keyFor(const std::filesystem::path& directory) { return folders::standardized(directory).string(); }

}  // namespace

DirectoryListingCache& DirectoryListingCache::shared() {
    static DirectoryListingCache* cache = new DirectoryListingCache();  // lives as long as the process
    return *cache;
}

DirectoryListingCache::Entries DirectoryListingCache::cachedEntries(const std::filesystem::path& directory,
                                                                   double modificationDate) const {
    const std::string key = keyFor(directory);
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = store_.find(key);
    if (found == store_.end() || !(std::fabs(found->second.mtime - modificationDate) < 0.001)) return nullptr;
    return found->second.entries;
}

void DirectoryListingCache::storeEntries(std::vector<CachedDirEntry> entries, const std::filesystem::path& directory,
                                         double modificationDate) {
    const std::string key = keyFor(directory);
    std::lock_guard<std::mutex> guard(lock_);
    // At capacity one listing goes first, whichever the table yields: no age is kept.
    if (store_.size() >= maxEntries) store_.erase(store_.begin());
    store_[key] = Listing{modificationDate, std::make_shared<const std::vector<CachedDirEntry>>(std::move(entries))};
}

size_t DirectoryListingCache::count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return store_.size();
}

}  // namespace tl
