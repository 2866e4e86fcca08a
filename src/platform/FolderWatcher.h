#pragma once
// Watches one folder with inotify (optionally its whole tree) and tells the owner what changed in
// it: entries created, removed, closed after a write, moved in or out. A thread of its own reads
// the events; the owner's handler runs on the queue it names, or on the main thread. Destroying the
// watcher stops it: once the destructor returns the handler is never called again.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tl {

class Queue;

struct FolderEvent {
    enum class Kind {
        created,     // a new entry (a file, a folder, a link)
        removed,     // an entry was deleted
        modified,    // a file opened for writing was closed
        movedIn,     // an entry was renamed into a watched folder
        movedOut,    // an entry was renamed out of a watched folder
        overflow,    // the kernel dropped events: the owner should look at the folder afresh
        watchEnded,  // the watched folder itself was removed, moved away or unmounted; nothing follows
    };
    Kind kind;
    std::string name;             // the entry's name; empty for overflow and watchEnded
    std::filesystem::path path;   // the entry's full path (the watched folder for overflow, watchEnded)
    bool isFolder = false;
};

const char* folderEventKindName(FolderEvent::Kind kind);

class FolderWatcher {
public:
    struct Options {
        // Also watch every subfolder, present and future. Entries found in a new subfolder when
        // its watch is added are reported as created (one may come twice when it lands in that
        // instant).
        bool recursive = false;
        // Where the handler runs; none: the main thread (onMain).
        Queue* queue = nullptr;
    };

    using Handler = std::function<void(const FolderEvent&)>;

    // Starts watching at once. When the folder cannot be watched (missing, not a folder, no
    // inotify) isWatching() is false and the handler is never called.
    FolderWatcher(std::filesystem::path folder, Handler handler, Options options);
    FolderWatcher(std::filesystem::path folder, Handler handler);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // True from a successful start until the watched folder goes away.
    bool isWatching() const;

    // Why the watch could not start (the system's words); empty when it started.
    const std::string& failure() const { return failure_; }

private:
    struct Delivery;
    struct Reader;

    std::filesystem::path folder_;
    std::string failure_;
    std::shared_ptr<Delivery> delivery_;
    std::unique_ptr<Reader> reader_;
    std::thread thread_;
};

}  // namespace tl
