#include "library/watch/BrowserFolderWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

#include "foundation/NetworkVolumeManager.h"
#include "platform/FolderWatcher.h"
#include "platform/Folders.h"
#include "platform/Queue.h"

namespace tl {
namespace fs = std::filesystem;

struct BrowserFolderWatcher::Anchor {
    BrowserFolderWatcher* watcher = nullptr;
};

namespace {

std::mutex volumeTestLock;
std::function<bool(const std::string&)>& volumeTest() {
    static std::function<bool(const std::string&)> test;
    return test;
}

bool isLocal(const std::string& path) {
    std::function<bool(const std::string&)> test;
    {
        std::lock_guard<std::mutex> guard(volumeTestLock);
        test = volumeTest();
    }
    return test ? test(path) : isOnLocalVolume(path);
}

// The queue the listings of watched network folders are taken on: a share that stops answering
// holds up its own polls, never the event queue or the main thread.
Queue& pollQueue() { return Queue::named("com.quorlaudio.tonalith.browser-folder-poll"); }

// Gathers changed paths on the watch queue into batches: the first change after a quiet spell goes
// at once, the ones that follow wait until a latency has passed since the last batch.
struct Batcher : std::enable_shared_from_this<Batcher> {
    using Handler = std::function<void(const std::vector<std::string>&)>;
    Handler handler;
    std::vector<std::string> pending;
    std::optional<std::chrono::steady_clock::time_point> lastBatch;
    std::shared_ptr<DelayedWork> scheduled;
    bool stopped = false;

    explicit Batcher(Handler h) : handler(std::move(h)) {}

    void add(std::vector<std::string> paths) {
        if (stopped) return;
        pending.insert(pending.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
        if (scheduled) return;
        const auto now = std::chrono::steady_clock::now();
        const auto due = lastBatch ? *lastBatch + BrowserFolderWatcher::latency : now;
        if (due <= now) {
            flush();
            return;
        }
        auto self = shared_from_this();
        scheduled = BrowserFolderWatcher::watchQueue().after(
            std::chrono::duration_cast<std::chrono::milliseconds>(due - now) + std::chrono::milliseconds(1), [self] {
                self->scheduled.reset();
                if (!self->stopped) self->flush();
            });
    }

    void flush() {
        if (pending.empty()) return;
        std::vector<std::string> batch;
        batch.swap(pending);
        lastBatch = std::chrono::steady_clock::now();
        handler(batch);
    }

    void stop() {
        stopped = true;
        if (scheduled) scheduled->cancel();
        scheduled.reset();
        pending.clear();
    }
};

// One entry's identity and state as far as a change is concerned.
using EntryState = std::tuple<mode_t, off_t, int64_t, ino_t>;
using Listing = std::optional<std::map<std::string, EntryState>>;  // none: the folder cannot be read

Listing listingOf(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::map<std::string, EntryState> out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A subfolder's own times change with what happens inside it, which is not this folder's
        // change: subfolders count only by their name and identity.
        const bool folder = S_ISDIR(info.st_mode);
        const int64_t stamp =
            folder ? 0 : static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        out[name] = {info.st_mode & S_IFMT, folder ? 0 : info.st_size, stamp, info.st_ino};
    }
    ::closedir(dir);
    return out;
}

// Stands in for inotify on a network share: compares the folder's listing with the last one every
// poll interval and reports the entries that came, went or changed (the folder itself when it
// appears or disappears).
struct Poller : std::enable_shared_from_this<Poller> {
    std::string folder;
    std::function<void(std::vector<std::string>)> report;  // called on the poll queue
    std::atomic<bool> cancelled{false};
    bool first = true;
    Listing last;

    void schedule(std::chrono::milliseconds delay) {
        auto self = shared_from_this();
        pollQueue().after(delay, [self] { self->tick(); });
    }

    void tick() {
        if (cancelled) return;
        Listing now = listingOf(folder);
        if (!first) {
            std::vector<std::string> changed;
            const std::string prefix = folder == "/" ? std::string("/") : folder + "/";
            if (now.has_value() != last.has_value()) {
                changed.push_back(folder);
            } else if (now) {
                for (const auto& [name, state] : *now) {
                    const auto found = last->find(name);
                    if (found == last->end() || found->second != state) changed.push_back(prefix + name);
                }
                for (const auto& [name, state] : *last)
                    if (!now->count(name)) changed.push_back(prefix + name);
            }
            if (!changed.empty() && !cancelled) report(std::move(changed));
        }
        first = false;
        last = std::move(now);
        if (!cancelled) schedule(BrowserFolderWatcher::pollInterval);
    }
};

}  // namespace

// The running event service of one start and its batcher. Built on the main thread, torn down on
// the watch queue.
struct BrowserFolderWatcher::Stream {
    std::shared_ptr<Batcher> batcher;
    std::unique_ptr<FolderWatcher> watcher;
    std::shared_ptr<Poller> poller;

    bool isRunning() const { return !watcher || watcher->isWatching(); }

    ~Stream() {
        watcher.reset();  // no handler runs once this returns
        if (poller) poller->cancelled = true;
        batcher->stop();
    }
};

BrowserFolderWatcher::Target::Target(std::string watchedPath, std::weak_ptr<Anchor> ownerAnchor)
    : watched(std::move(watchedPath)), owner(std::move(ownerAnchor)) {
    forms.insert(trimmingTrailingSlashes(watched));
    forms.insert(trimmingTrailingSlashes(folders::standardized(folders::expandingTilde(watched)).string()));
    if (char* resolved = ::realpath(watched.c_str(), nullptr)) {
        forms.insert(trimmingTrailingSlashes(resolved));
        std::free(resolved);
    }
}

BrowserFolderWatcher::BrowserFolderWatcher() : anchor_(std::make_shared<Anchor>()) { anchor_->watcher = this; }

BrowserFolderWatcher::~BrowserFolderWatcher() {
    stop();
    onChange = nullptr;
    anchor_.reset();
}

Queue& BrowserFolderWatcher::watchQueue() { return Queue::named("com.quorlaudio.tonalith.browser-folder-watch"); }

std::string BrowserFolderWatcher::trimmingTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void BrowserFolderWatcher::setLocalVolumeTestForTesting(std::function<bool(const std::string&)> test) {
    std::lock_guard<std::mutex> guard(volumeTestLock);
    volumeTest() = std::move(test);
}

void BrowserFolderWatcher::start(const std::string& path) {
    // inotify ends a watch when the folder itself goes; a start after that makes a new stream.
    if (path_ && *path_ == path && stream_ && stream_->isRunning()) return;
    stop();
    path_ = path;
    auto target = std::make_shared<const Target>(path, anchor_);

    auto stream = std::make_unique<Stream>();
    stream->batcher = std::make_shared<Batcher>(
        [target](const std::vector<std::string>& paths) { handleEvents(target, paths); });
    std::weak_ptr<Batcher> batcher = stream->batcher;
    if (isLocal(path)) {
        FolderWatcher::Options options;
        options.queue = &watchQueue();
        stream->watcher = std::make_unique<FolderWatcher>(
            path,
            [batcher](const FolderEvent& event) {
                if (auto b = batcher.lock()) b->add({event.path.string()});
            },
            options);
        if (!stream->watcher->isWatching()) {
            // No stream: the folder stays the one asked for, and the next start tries again.
            watchQueue().sync([&stream] { stream.reset(); });
            return;
        }
    } else {
        stream->poller = std::make_shared<Poller>();
        stream->poller->folder = trimmingTrailingSlashes(path);
        stream->poller->report = [batcher](std::vector<std::string> paths) {
            watchQueue().async([batcher, paths = std::move(paths)]() mutable {
                if (auto b = batcher.lock()) b->add(std::move(paths));
            });
        };
        stream->poller->schedule(std::chrono::milliseconds(0));
    }
    stream_ = std::move(stream);
}

void BrowserFolderWatcher::stop() {
    if (stream_) watchQueue().sync([this] { stream_.reset(); });
    stream_.reset();
    path_.reset();
}

bool BrowserFolderWatcher::batchMatches(const Target& target, const std::vector<std::string>& eventPaths) {
    for (const std::string& eventPath : eventPaths) {
        const std::string path = trimmingTrailingSlashes(eventPath);
        if (target.forms.count(path)) return true;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (target.forms.count(parent)) return true;
    }
    return false;
}

void BrowserFolderWatcher::handleEvents(const std::shared_ptr<const Target>& target,
                                        const std::vector<std::string>& eventPaths) {
    if (!target || eventPaths.empty()) return;
    if (!batchMatches(*target, eventPaths)) return;
    onMain([target] { deliverChange(target); });
}

void BrowserFolderWatcher::deliverChange(const std::shared_ptr<const Target>& target) {
    const auto anchor = target->owner.lock();
    if (!anchor || !anchor->watcher) return;
    BrowserFolderWatcher& watcher = *anchor->watcher;
    // A batch of a stream since replaced or stopped never reaches the owner.
    if (!watcher.path_ || watcher.path_->empty() || *watcher.path_ != target->watched) return;
    if (auto callback = watcher.onChange) callback(target->watched);
}

}  // namespace tl
