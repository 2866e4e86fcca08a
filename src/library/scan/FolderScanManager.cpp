#include "library/scan/FolderScanManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>

#include "foundation/NetworkVolumeManager.h"
#include "library/AudioFileExtensions.h"
#include "library/scan/DirectoryListingCache.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/ModificationTime.h"
#include "platform/Queue.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

constexpr const char* kComponent = "FolderScan";
constexpr int64_t kMinimumFileSize = 48;  // bytes: shorter files cannot hold a sound

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string standardizedKey(const fs::path& path) { return folders::standardized(path).string(); }

fs::path standardizedRoot(const fs::path& folder) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    return folders::standardized(ec ? folder : absolute);
}

// The folder's content modification time in seconds since 1970, when it can be read.
std::optional<double> modificationDate(const fs::path& folder) { return modificationSeconds(folder); }

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

// ---- the job ----

FolderScanJob::FolderScanJob(fs::path root, bool network) : rootURL(std::move(root)), isNetworkVolume(network) {
    remainingDirectories_.push_back(rootURL);
}

bool FolderScanJob::recordFoundFile(const fs::path& file) {
    std::string key = standardizedKey(file);
    std::lock_guard<std::mutex> guard(lock);
    keepFoundPaths();
    return recordFoundKey(std::move(key), file);
}

void FolderScanJob::keepFoundPaths() {
    if (foundPathsKept_) return;
    foundPathsKept_ = true;
    foundPaths_.reserve(foundFiles_.size() * 2);
    for (const auto& file : foundFiles_) foundPaths_.insert(standardizedKey(file));
}

bool FolderScanJob::recordFoundKey(std::string&& key, const fs::path& file) {
    if (foundPathsKept_ && !foundPaths_.insert(std::move(key)).second) return false;
    foundFiles_.push_back(file);
    return true;
}

std::vector<fs::path> FolderScanJob::foundFiles() const {
    std::lock_guard<std::mutex> guard(lock);
    return foundFiles_;
}

size_t FolderScanJob::foundFileCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return foundFiles_.size();
}

size_t FolderScanJob::remainingDirectoryCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return remainingDirectories_.size();
}

std::deque<fs::path> FolderScanJob::remainingDirectories() const {
    std::lock_guard<std::mutex> guard(lock);
    return remainingDirectories_;
}

// ---- the walk ----

// One run of a job's walk on the scan queue. It goes on in steps of one folder; a pause hands
// the queue to other work by posting the rest of the run as new work.
struct FolderScanWalk : std::enable_shared_from_this<FolderScanWalk> {
    std::weak_ptr<FolderScanManager*> manager;
    std::shared_ptr<FolderScanJob> job;
    fs::path root;
    bool network = false;
    const std::set<std::string>* extensions = nullptr;
    std::shared_ptr<std::atomic<bool>> cancelled;
    uint64_t generation = 0;

    int64_t foldersVisited = 0;
    int64_t listings = 0;
    int64_t cacheHits = 0;
    int64_t examined = 0;
    double totalListingSeconds = 0;
    std::optional<std::pair<fs::path, double>> slowest;
    std::vector<fs::path> batch;
    bool rootGone = false;
    Clock::time_point start;
    Clock::time_point lastDelivery;

    static Queue& queue() { return Queue::named("com.tonalith.scan"); }
    bool isCancelled() const { return cancelled->load(std::memory_order_relaxed); }

    void begin() {
        if (manager.expired() || !*manager.lock()) return;  // the manager went before the walk began
        start = Clock::now();
        log(kComponent, "scan start root=" + root.string() + " network=" + boolText(network));
        lastDelivery = Clock::now();
        if (isCancelled()) return end();
        run();
    }

    // Runs steps until the tree is done, the walk is cancelled or a pause hands the queue over.
    void run() {
        for (;;) {
            std::optional<fs::path> next;
            {
                std::lock_guard<std::mutex> guard(job->lock);
                if (!job->remainingDirectories_.empty()) {
                    next = std::move(job->remainingDirectories_.front());
                    job->remainingDirectories_.pop_front();
                    // A folder taken twice is walked again all the same.
                    job->visitedDirectories_.insert(standardizedKey(*next));
                }
            }
            if (!next) return end();
            const StepEnd outcome = step(*next);
            if (outcome == StepEnd::end) return end();
            if (outcome == StepEnd::nextNow) continue;

            // The step end: hand over a batch, then pace.
            if (batch.size() >= batchLimit() ||
                (!batch.empty() && secondsSince(lastDelivery) > 0.15)) {
                deliverBatch();
                lastDelivery = Clock::now();
            }
            if (examined % (network ? 50 : 200) == 0) {
                auto self = shared_from_this();
                if (network) {
                    const size_t queued = job->remainingDirectoryCount();
                    const int ms = queued < 101 ? 5 : queued < 501 ? 10 : 20;
                    queue().after(std::chrono::milliseconds(ms), [self] { self->resumeAfterPause(); });
                } else {
                    queue().async([self] { self->resumeAfterPause(); });
                }
                return;
            }
            if (isCancelled()) return end();
        }
    }

    void resumeAfterPause() {
        if (isCancelled()) return end();
        run();
    }

    enum class StepEnd { stepEnd, nextNow, end };

    void putBack(const fs::path& folder) {
        std::lock_guard<std::mutex> guard(job->lock);
        job->remainingDirectories_.push_front(folder);
        job->visitedDirectories_.erase(standardizedKey(folder));
    }

    // Links and packages are passed over, other folders queued once, files collected by
    // extension alone when they are large enough to hold a sound (no file is opened). A path is
    // made only for what is queued or collected. `prefix` is the folder's path and a separator.
    void handleEntry(const std::string& prefix, const CachedDirEntry& entry) {
        if (entry.isSymbolicLink || entry.isPackage) return;  // neither followed nor collected
        if (entry.isDirectory) {
            // The child of a standardized folder is standardized: a listed name is never . or ..
            std::string child = prefix + entry.name;
            std::lock_guard<std::mutex> guard(job->lock);
            if (!job->visitedDirectories_.count(child)) job->remainingDirectories_.emplace_back(std::move(child));
            ++examined;
            return;
        }
        if (!extensions->count(lowercaseExtension(entry.name))) {
            ++examined;
            return;
        }
        if (entry.fileSize < kMinimumFileSize) return;
        std::string key = prefix + entry.name;
        fs::path child(key);
        bool recorded;
        {
            std::lock_guard<std::mutex> guard(job->lock);
            recorded = job->recordFoundKey(std::move(key), child);
        }
        if (recorded) {
            batch.push_back(std::move(child));
            // A folder with more files than a batch holds is handed over in several batches.
            if (batch.size() >= batchLimit()) {
                deliverBatch();
                lastDelivery = Clock::now();
            }
        }
        ++examined;
    }

    // Before a folder's entries are taken: a folder met again may give files already recorded,
    // so from then on every file is checked against the recorded paths.
    std::string beginEntries(const fs::path& folder) {
        std::string key = folder.native();
        {
            std::lock_guard<std::mutex> guard(job->lock);
            if (!job->listedFolders_.insert(key).second) job->keepFoundPaths();
        }
        if (key.empty() || key.back() != '/') key += '/';
        return key;
    }

    size_t batchLimit() const { return network ? 50 : 500; }

    StepEnd step(const fs::path& folder) {
        const std::optional<double> date = modificationDate(folder);
        ++foldersVisited;

        if (date) {
            if (auto cached = DirectoryListingCache::shared().cachedEntries(folder, *date)) {
                ++cacheHits;
                const std::string prefix = beginEntries(folder);
                for (const auto& entry : *cached) {
                    if (isCancelled()) break;
                    handleEntry(prefix, entry);
                }
                if (isCancelled()) {
                    putBack(folder);
                    return StepEnd::end;
                }
                return StepEnd::stepEnd;
            }
        }

        ++listings;
        const Clock::time_point listingStart = Clock::now();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return isCancelled() ? StepEnd::end : StepEnd::nextNow;
        const int dirFd = ::dirfd(dir);
        const std::string prefix = beginEntries(folder);
        std::vector<CachedDirEntry> entries;
        while (const dirent* item = ::readdir(dir)) {
            if (isCancelled()) break;
            const char* name = item->d_name;
            if (name[0] == '.') continue;  // hidden items, and the . and .. entries
            CachedDirEntry entry;
            entry.name = name;
            unsigned char type = item->d_type;
            const bool wantsSize = type == DT_REG || type == DT_UNKNOWN
                                       ? extensions->count(lowercaseExtension(entry.name)) > 0
                                       : false;
            // The type comes with the listing; a status call is made only where the file system
            // did not give it, or for the size of a file the scan would collect.
            if (type == DT_UNKNOWN || wantsSize) {
                struct stat st {};
                if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
                    if (S_ISREG(st.st_mode)) entry.fileSize = st.st_size;
                } else {
                    type = DT_UNKNOWN;  // values that cannot be read: a plain file of size 0
                }
            }
            entry.isSymbolicLink = type == DT_LNK;
            entry.isDirectory = type == DT_DIR;
            entry.isPackage = entry.isDirectory && isPackageFolderName(entry.name);
            entries.push_back(entry);
            handleEntry(prefix, entries.back());
        }
        ::closedir(dir);
        if (isCancelled()) {
            putBack(folder);
            return StepEnd::end;
        }
        struct stat rootStat {};
        if (::lstat(root.c_str(), &rootStat) != 0) {
            putBack(folder);
            rootGone = true;
            return StepEnd::end;
        }
        const size_t entryCount = entries.size();
        if (date && entryCount > 0) DirectoryListingCache::shared().storeEntries(std::move(entries), folder, *date);

        const double seconds = secondsSince(listingStart);
        if (!slowest || seconds > slowest->second) slowest = std::make_pair(folder, seconds);
        totalListingSeconds += seconds;
        if (seconds > 1.0)
            log(kComponent, "slow listing " + std::to_string(static_cast<int64_t>(seconds * 1000)) +
                                "ms dir=" + folder.string() + " entries=" + std::to_string(entryCount));
        return StepEnd::stepEnd;
    }

    // Hands the batch to the delegate on the main thread and waits for the call to return (or
    // for a stop: a walk that is being cancelled must not wait on a main thread that is quitting).
    void deliverBatch() {
        auto files = std::make_shared<std::vector<fs::path>>(std::move(batch));
        batch.clear();
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        onMain([files, done, weak = manager, root = root] {
            if (auto owner = weak.lock(); owner && *owner && (*owner)->delegate)
                (*owner)->delegate->folderScanDidFindFiles(*files, root);
            done->set_value();
        });
        while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            if (isCancelled()) break;
    }

    void end() {
        if (!batch.empty()) deliverBatch();
        const double total = secondsSince(start);
        const size_t files = job->foundFileCount();
        const int64_t lookups = cacheHits + listings;
        const int64_t averageListMs =
            listings > 0 ? static_cast<int64_t>(totalListingSeconds / static_cast<double>(listings) * 1000) : 0;
        log(kComponent, "scan done root=" + root.filename().string() + " network=" + boolText(network) +
                            " total=" + formatted("%.2f", total) + "s dirs=" + std::to_string(foldersVisited) + " (" +
                            formatted("%.0f", total > 0 ? static_cast<double>(foldersVisited) / total : 0) +
                            "/s) files=" + std::to_string(files) + " cache=" +
                            formatted("%.0f", lookups > 0 ? static_cast<double>(cacheHits) / lookups * 100 : 0) +
                            "% (" + std::to_string(cacheHits) + "/" + std::to_string(listings) +
                            ") avgList=" + std::to_string(averageListMs) + "ms");
        if (slowest)
            log(kComponent, "slowest dir listing " + std::to_string(static_cast<int64_t>(slowest->second * 1000)) +
                                "ms path=" + slowest->first.string());
        const bool paused = isCancelled() || rootGone;
        onMain([weak = manager, job = job, generation = generation, paused] {
            if (auto owner = weak.lock(); owner && *owner) (*owner)->finishWalk(job, generation, paused);
        });
    }
};

// ---- the manager ----

FolderScanManager& FolderScanManager::shared() {
    static FolderScanManager* manager = new FolderScanManager();  // lives as long as the process
    return *manager;
}

FolderScanManager::FolderScanManager(NetworkVolumeTest isNetwork)
    : isNetwork_(isNetwork ? std::move(isNetwork) : NetworkVolumeTest(&FolderScanManager::isOnNetworkVolume)),
      self_(std::make_shared<FolderScanManager*>(this)) {}

FolderScanManager::~FolderScanManager() {
    if (runningTask_) runningTask_->store(true);
    *self_ = nullptr;
}

bool FolderScanManager::isOnNetworkVolume(const fs::path& url) { return !isOnLocalVolume(url); }

const std::set<std::string>& FolderScanManager::scanExtensions() {
    static const std::set<std::string> extensions = [] {
        std::set<std::string> all = audioFileExtensions();
        all.insert(midiFileExtensions().begin(), midiFileExtensions().end());
        return all;
    }();
    return extensions;
}

std::shared_ptr<FolderScanJob> FolderScanManager::chooseJob(const fs::path& folder) {
    const fs::path root = standardizedRoot(folder);
    pauseActiveScan();
    auto& slot = jobs_[root.string()];
    if (!slot) {
        slot = std::make_shared<FolderScanJob>(root, isNetwork_(root));
        auto job = slot;
        trimJobs();
        activeRoot_ = root;
        return job;
    }
    activeRoot_ = root;
    return slot;
}

void FolderScanManager::trimJobs() {
    // Completed jobs go first, then paused ones; jobs not started or still scanning stay, so the
    // count may remain above the bound.
    for (FolderScanState removable : {FolderScanState::completed, FolderScanState::paused}) {
        for (auto it = jobs_.begin(); it != jobs_.end() && jobs_.size() > maxCachedJobs;) {
            if (it->second->state == removable)
                it = jobs_.erase(it);
            else
                ++it;
        }
    }
}

void FolderScanManager::startScan(const fs::path& folder) {
    auto job = chooseJob(folder);
    if (job->state == FolderScanState::completed) {
        if (delegate) delegate->folderScanStateDidChange(FolderScanState::completed, job->rootURL, job->isNetworkVolume);
        return;
    }
    startWalk(job);
}

std::vector<fs::path> FolderScanManager::activateRoot(const fs::path& folder, bool walk) {
    auto job = chooseJob(folder);
    if (job->state == FolderScanState::completed) {
        if (delegate) delegate->folderScanStateDidChange(FolderScanState::completed, job->rootURL, job->isNetworkVolume);
    } else if (walk) {
        startWalk(job);
    }
    return job->foundFiles();
}

void FolderScanManager::pauseActiveScan() {
    if (runningTask_) {
        runningTask_->store(true);
        runningTask_.reset();
    }
    if (activeRoot_) {
        const auto found = jobs_.find(activeRoot_->string());
        if (found != jobs_.end() && found->second->state == FolderScanState::scanning) {
            found->second->state = FolderScanState::paused;
            if (delegate)
                delegate->folderScanStateDidChange(FolderScanState::paused, found->second->rootURL,
                                                   found->second->isNetworkVolume);
        }
    }
    activeRoot_.reset();
}

void FolderScanManager::forgetJob(const fs::path& folder) {
    const fs::path root = standardizedRoot(folder);
    if (activeRoot_ && *activeRoot_ == root) pauseActiveScan();
    jobs_.erase(root.string());
}

std::optional<fs::path> FolderScanManager::currentlyScanningRoot() const {
    if (!activeRoot_) return std::nullopt;
    const auto found = jobs_.find(activeRoot_->string());
    if (found == jobs_.end() || found->second->state != FolderScanState::scanning) return std::nullopt;
    return activeRoot_;
}

std::optional<nlohmann::json> FolderScanManager::statusReport() const {
    const auto root = currentlyScanningRoot();
    if (!root) return std::nullopt;
    const auto& job = jobs_.at(root->string());
    return nlohmann::json{{"running", true},
                          {"folder", root->filename().string()},
                          {"network", job->isNetworkVolume},
                          {"files", job->foundFileCount()},
                          {"folders_left", job->remainingDirectoryCount()}};
}

std::shared_ptr<FolderScanJob> FolderScanManager::job(const fs::path& folder) const {
    const auto found = jobs_.find(standardizedRoot(folder).string());
    return found == jobs_.end() ? nullptr : found->second;
}

void FolderScanManager::startWalk(const std::shared_ptr<FolderScanJob>& job) {
    job->state = FolderScanState::scanning;
    // Only the newest walk of a job settles its state: a cancelled walk that ends after the job
    // was started again must not mark the new walk paused.
    const uint64_t generation = ++job->walkGeneration;
    if (delegate) delegate->folderScanStateDidChange(FolderScanState::scanning, job->rootURL, job->isNetworkVolume);

    auto walk = std::make_shared<FolderScanWalk>();
    walk->manager = self_;
    walk->job = job;
    walk->root = job->rootURL;
    walk->network = job->isNetworkVolume;
    walk->extensions = &scanExtensions();
    walk->cancelled = std::make_shared<std::atomic<bool>>(false);
    walk->generation = generation;
    runningTask_ = walk->cancelled;
    // The serial queue also orders walks: a new walk begins only after the cancelled one has put
    // back the folder it was listing.
    FolderScanWalk::queue().async([walk] { walk->begin(); });
}

void FolderScanManager::finishWalk(const std::shared_ptr<FolderScanJob>& job, uint64_t generation, bool paused) {
    if (job->walkGeneration != generation) return;
    job->state = paused ? FolderScanState::paused : FolderScanState::completed;
    if (delegate) delegate->folderScanStateDidChange(job->state, job->rootURL, job->isNetworkVolume);
}

void ScanQuit::cancelScans() { FolderScanManager::shared().pauseActiveScan(); }

}  // namespace tl
