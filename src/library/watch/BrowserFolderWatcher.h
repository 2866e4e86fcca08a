#pragma once
// Tells the Library list when the folder it shows changes on disk: an entry directly inside it
// added, removed, moved or written, or the folder itself changed. Changes further down are not
// reported. One event stream per watched folder (inotify; on a network share, where inotify sees
// only this machine's own changes, a periodic comparison of the folder's listing) hands changed
// paths to the shared watch queue in batches: the first change after a quiet spell at once, later
// ones gathered for the latency. A batch that touches the folder calls onChange once, on the main
// queue. start, stop, onChange and destruction belong to the main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tl {

class Queue;

class BrowserFolderWatcher {
public:
    // How long later changes are gathered after one was delivered.
    static constexpr std::chrono::milliseconds latency{600};
    // How often a folder on a network share is compared with its last listing.
    static constexpr std::chrono::milliseconds pollInterval{2000};

    BrowserFolderWatcher();
    // Stops, then drops onChange.
    ~BrowserFolderWatcher();
    BrowserFolderWatcher(const BrowserFolderWatcher&) = delete;
    BrowserFolderWatcher& operator=(const BrowserFolderWatcher&) = delete;

    // The owner's callback; receives the watched path exactly as it was passed to start.
    std::function<void(const std::string&)> onChange;

    // Watches one folder instead of whatever was watched; starting the folder already watched
    // does nothing. Failures are silent: path() stays set and isStreaming() false when no stream
    // could be made (the next start tries again).
    void start(const std::string& path);
    // Stops watching; waits until the stream is torn down on the watch queue, so never call it
    // from that queue. Safe when idle.
    void stop();

    const std::optional<std::string>& path() const { return path_; }
    bool isStreaming() const { return stream_ != nullptr; }

    // The one serial queue that every watcher's events run on.
    static Queue& watchQueue();

    // "/" stays "/"; otherwise every trailing "/" goes.
    static std::string trimmingTrailingSlashes(std::string path);

    // A stream's fixed facts, read by the event queue without a lock.
    struct Anchor;
    struct Target {
        std::string watched;          // the path exactly as passed to start
        std::set<std::string> forms;  // every spelling under which events for the folder may arrive
        std::weak_ptr<Anchor> owner;

        Target(std::string watched, std::weak_ptr<Anchor> owner);
    };

    // Whether a batch of changed paths touches the folder itself or an entry directly inside it.
    static bool batchMatches(const Target& target, const std::vector<std::string>& eventPaths);

    // Which kind of stream a folder gets; tests replace the test of the volume.
    static void setLocalVolumeTestForTesting(std::function<bool(const std::string&)> isLocal);

private:
    struct Stream;
    static void handleEvents(const std::shared_ptr<const Target>& target, const std::vector<std::string>& eventPaths);
    static void deliverChange(const std::shared_ptr<const Target>& target);

    std::shared_ptr<Anchor> anchor_;
    std::unique_ptr<Stream> stream_;
    std::optional<std::string> path_;
};

}  // namespace tl
