#include "platform/FolderWatcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/Folders.h"
#include "platform/Queue.h"

namespace tl {
namespace fs = std::filesystem;

const char* folderEventKindName(FolderEvent::Kind kind) {
    switch (kind) {
        case FolderEvent::Kind::created: return "created";
        case FolderEvent::Kind::removed: return "removed";
        case FolderEvent::Kind::modified: return "modified";
        case FolderEvent::Kind::movedIn: return "movedIn";
        case FolderEvent::Kind::movedOut: return "movedOut";
        case FolderEvent::Kind::overflow: return "overflow";
        case FolderEvent::Kind::watchEnded: return "watchEnded";
    }
    return "?";
}

// The owner's side: the handler and the switch that silences it. The handler runs under `lock`,
// so the destructor, which takes it too, returns only after a running handler has finished. The
// lock is recursive because the handler may destroy its own watcher.
struct FolderWatcher::Delivery {
    Handler handler;
    Queue* queue = nullptr;
    std::recursive_mutex lock;
    bool stopped = false;
    std::atomic<bool> watching{false};

    static void post(const std::shared_ptr<Delivery>& self, FolderEvent event) {
        auto run = [self, event = std::move(event)] {
            std::lock_guard<std::recursive_mutex> guard(self->lock);
            if (self->stopped || !self->handler) return;
            self->handler(event);
        };
        if (self->queue)
            self->queue->async(std::move(run));
        else
            onMain(std::move(run));
    }
};

// The reading side, used only by the watcher's thread once started.
struct FolderWatcher::Reader {
    static constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

    int inotifyFd = -1;
    int stopFd = -1;
    bool recursive = false;
    int rootWd = -1;
    fs::path root;
    std::map<int, fs::path> watches;
    std::shared_ptr<Delivery> delivery;

    ~Reader() {
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (stopFd >= 0) ::close(stopFd);
    }

    void post(FolderEvent::Kind kind, const std::string& name, const fs::path& path, bool isFolder) {
        Delivery::post(delivery, FolderEvent{kind, name, path, isFolder});
    }

    // Adds a watch on a subfolder and on every folder below it. With reportContents the entries
    // found are reported as created: they may have landed before the watch could see them.
    void addTree(const fs::path& folder, bool reportContents) {
        const int wd = ::inotify_add_watch(inotifyFd, folder.c_str(), kMask | IN_DONT_FOLLOW);
        if (wd < 0) return;
        watches[wd] = folder;
        std::error_code ec;
        std::vector<std::pair<fs::path, bool>> entries;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            const bool isFolder = it->is_directory(typeError) && !it->is_symlink(typeError);
            entries.emplace_back(it->path(), isFolder);
        }
        for (const auto& [path, isFolder] : entries) {
            if (reportContents) post(FolderEvent::Kind::created, path.filename().string(), path, isFolder);
            if (isFolder) addTree(path, reportContents);
        }
    }

    void removeTree(const fs::path& folder) {
        for (auto it = watches.begin(); it != watches.end();) {
            if (it->first != rootWd && folders::isWithin(it->second, folder)) {
                ::inotify_rm_watch(inotifyFd, it->first);
                it = watches.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Handles one event; false once the watched folder is gone.
    bool handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            post(FolderEvent::Kind::overflow, {}, root, true);
            return true;
        }
        const auto found = watches.find(event.wd);
        if (found == watches.end()) return true;  // a watch already given up
        const bool onRoot = event.wd == rootWd;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
            if (onRoot) return false;
            // A subfolder's own end: its parent reports the removal or move; drop the watch when
            // the kernel has.
            if (event.mask & (IN_IGNORED | IN_UNMOUNT)) watches.erase(found);
            return true;
        }
        if (event.len == 0) return true;
        const std::string name = event.name;
        const fs::path path = found->second / name;
        const bool isFolder = (event.mask & IN_ISDIR) != 0;
        if (event.mask & IN_CREATE) {
            post(FolderEvent::Kind::created, name, path, isFolder);
            if (recursive && isFolder) addTree(path, true);
        } else if (event.mask & IN_DELETE) {
            post(FolderEvent::Kind::removed, name, path, isFolder);
        } else if (event.mask & IN_CLOSE_WRITE) {
            post(FolderEvent::Kind::modified, name, path, isFolder);
        } else if (event.mask & IN_MOVED_FROM) {
            if (recursive && isFolder) removeTree(path);
            post(FolderEvent::Kind::movedOut, name, path, isFolder);
        } else if (event.mask & IN_MOVED_TO) {
            post(FolderEvent::Kind::movedIn, name, path, isFolder);
            if (recursive && isFolder) addTree(path, false);
        }
        return true;
    }

    void run() {
        pthread_setname_np(pthread_self(), "tl.folderwatch");
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) return;  // the owner stops the watch: no watchEnded for that
            if (!(fds[0].revents & POLLIN)) {
                if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
                continue;
            }
            bool alive = true;
            for (;;) {
                const ssize_t got = ::read(inotifyFd, buffer, sizeof buffer);
                if (got <= 0) {
                    if (got < 0 && errno == EINTR) continue;
                    break;
                }
                for (ssize_t offset = 0; offset < got && alive;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                    alive = handle(*event);
                    offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
                if (!alive) break;
            }
            if (!alive) break;
        }
        // The watched folder went away (or inotify failed): release the watches and say so once.
        for (const auto& [wd, path] : watches) ::inotify_rm_watch(inotifyFd, wd);
        watches.clear();
        delivery->watching = false;
        post(FolderEvent::Kind::watchEnded, {}, root, true);
    }
};

FolderWatcher::FolderWatcher(fs::path folder, Handler handler) : FolderWatcher(std::move(folder), std::move(handler), Options{}) {}

FolderWatcher::FolderWatcher(fs::path folder, Handler handler, Options options)
    : folder_(std::move(folder)), delivery_(std::make_shared<Delivery>()), reader_(std::make_unique<Reader>()) {
    delivery_->handler = std::move(handler);
    delivery_->queue = options.queue;
    reader_->delivery = delivery_;
    reader_->recursive = options.recursive;
    reader_->root = folder_;

    reader_->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (reader_->inotifyFd < 0) {
        failure_ = std::strerror(errno);
        return;
    }
    reader_->stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (reader_->stopFd < 0) {
        failure_ = std::strerror(errno);
        return;
    }
    // The root may be reached through a symbolic link; subfolders are not followed.
    reader_->rootWd = ::inotify_add_watch(reader_->inotifyFd, folder_.c_str(), Reader::kMask);
    if (reader_->rootWd < 0) {
        failure_ = std::strerror(errno);
        return;
    }
    reader_->watches[reader_->rootWd] = folder_;
    if (options.recursive) {
        std::error_code ec;
        std::vector<fs::path> subfolders;
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->is_directory(typeError) && !it->is_symlink(typeError)) subfolders.push_back(it->path());
        }
        for (const auto& sub : subfolders) reader_->addTree(sub, false);
    }
    delivery_->watching = true;
    thread_ = std::thread([reader = reader_.get()] { reader->run(); });
}

FolderWatcher::~FolderWatcher() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t wrote = ::write(reader_->stopFd, &one, sizeof one);
        thread_.join();
    }
    std::lock_guard<std::recursive_mutex> guard(delivery_->lock);
    delivery_->stopped = true;
    delivery_->watching = false;
}

bool FolderWatcher::isWatching() const { return delivery_->watching; }

}  // namespace tl
