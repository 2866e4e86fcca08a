// Capture of new recordings: the watch on the Recordings folder, the settling of new entries and
// the attribution of each capture to a claim, the agent tool call that made it and the Tracks set.
// Everything here runs on the main thread.
#include <sys/stat.h>

#include <cmath>

#include "foundation/ProgramFolders.h"
#include "foundation/SessionStore.h"
#include "mcp/AgentActivityLog.h"
#include "platform/FileIO.h"
#include "platform/FolderWatcher.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

using Seconds = std::chrono::duration<double>;

// Windows around a tool call, tried in order until one attributes the capture.
constexpr double kAttributionWindows[] = {0.0, 2.0};
// A Tracks set counts only when assembled later than this after the session started...
constexpr Seconds kAssemblyAfterStart{5.0};
// ...and less than this before or after the capture.
constexpr Seconds kAssemblyNearCapture{10.0};

double secondsBetween(WallClock::time_point from, WallClock::time_point to) {
    return std::chrono::duration_cast<Seconds>(to - from).count();
}

}  // namespace

bool SessionStore::isWatching() const { return watcher_ && watcher_->isWatching(); }

void SessionStore::startWatching() {
    const fs::path folder = recordingsFolder();
    makeFolders(folder);
    // Events arrive on the main thread; the watcher is owned by the store, so none comes after it.
    auto watcher = std::make_unique<FolderWatcher>(folder, [this](const FolderEvent&) { scanRecordings(); });
    if (!watcher->isWatching()) {
        log("Session", "cannot watch Recordings (open failed) \u2014 capture disabled");
        return;
    }
    watcher_ = std::move(watcher);
}

int64_t SessionStore::fileSize(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return static_cast<int64_t>(status.st_size);
}

void SessionStore::scanRecordings() {
    const fs::path folder = recordingsFolder();
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    const auto at = now();
    for (const auto& name : names) {
        if (known_.count(name) || name.starts_with(".")) continue;
        const int64_t size = fileSize((folder / name).string());
        auto found = settling_.find(name);
        if (found == settling_.end()) {
            settling_[name] = Settling{size, at, at};
        } else if (found->second.size != size) {
            found->second.size = size;
            found->second.since = at;
        }
    }
    scheduleSettleTimer();
}

std::shared_ptr<DelayedWork> SessionStore::scheduleTick() {
    std::weak_ptr<int> alive = alive_;
    auto handle = std::make_shared<std::shared_ptr<DelayedWork>>();
    *handle = afterOnMain(timing_.settleInterval, [this, alive, handle] {
        if (alive.expired()) return;
        const auto self = *handle;
        settle();
        // Still the running timer (settle did not stop it): the next tick.
        if (settleTimer_ == self) settleTimer_ = scheduleTick();
        handle->reset();  // break the handle's cycle with its own work
    });
    return *handle;
}

void SessionStore::scheduleSettleTimer() {
    if (settleTimer_ || settling_.empty()) return;
    settleTimer_ = scheduleTick();
}

void SessionStore::settle() {
    const fs::path folder = recordingsFolder();
    const auto at = now();
    std::vector<std::string> ready;
    const auto snapshot = settling_;
    for (const auto& [name, entry] : snapshot) {
        const std::string path = (folder / name).string();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            settling_.erase(name);  // gone before it settled: not known, a later file may use the name
            continue;
        }
        const int64_t size = fileSize(path);
        if (size == entry.size) {
            if (at - entry.since >= timing_.settledAfter) ready.push_back(name);
        } else {
            settling_[name] = Settling{size, at, entry.firstSeen};
        }
    }
    for (const auto& name : ready) {
        const auto found = settling_.find(name);
        const auto firstSeen = found != settling_.end() ? found->second.firstSeen : at;
        if (found != settling_.end()) settling_.erase(found);
        known_.insert(name);
        addCapture(name, firstSeen);
    }
    if (settling_.empty() && settleTimer_) {
        settleTimer_->cancel();
        settleTimer_.reset();
    }
}

void SessionStore::addCapture(const std::string& name, WallClock::time_point firstSeen) {
    const fs::path url = recordingsFolder() / name;
    SessionCapture capture{url.string(), firstSeen, std::nullopt, std::nullopt, std::nullopt};
    if (const auto claim = claimed_.find(capture.path); claim != claimed_.end()) {
        capture.tool = claim->second.tool;
        capture.assemblyTitle = claim->second.assembly;
    }
    attribute(capture);
    const bool unattributed = !capture.tool;
    captures_.push_back(std::move(capture));
    saveCaptures();
    if (unattributed) {
        std::weak_ptr<int> alive = alive_;
        afterOnMain(timing_.retryAfter, [this, alive, url] {
            if (!alive.expired()) reattribute(url);
        });
    }
}

void SessionStore::attribute(SessionCapture& capture) {
    const auto& events = AgentActivityLog::shared().events();
    for (size_t pass = 0; pass < std::size(kAttributionWindows); ++pass) {
        // The first pass always runs, so a matching call replaces a claim's tool.
        if (pass > 0 && capture.tool) break;
        const double window = kAttributionWindows[pass];
        for (auto event = events.rbegin(); event != events.rend(); ++event) {
            if (!event->ok) continue;
            const double atFromEnd = secondsBetween(event->time, capture.at);  // capture − end of call
            const double callSeconds = static_cast<double>(event->durationMs) / 1000.0;
            if (-callSeconds - window <= atFromEnd && atFromEnd <= window) {
                capture.tool = event->tool;
                capture.toolArgs = event->summary;
                break;
            }
        }
    }
    if (!tracksAssembly_) return;
    const TracksAssembly tracks = tracksAssembly_();
    if (!tracks.assembledAt) return;
    const auto assembled = *tracks.assembledAt;
    const bool afterStart = secondsBetween(startedAt_, assembled) > kAssemblyAfterStart.count();
    const bool nearCapture = std::abs(secondsBetween(assembled, capture.at)) < kAssemblyNearCapture.count();
    if (afterStart && nearCapture) capture.assemblyTitle = tracks.title;
}

void SessionStore::reattribute(const fs::path& url) {
    const std::string path = url.string();
    for (auto& capture : captures_) {
        if (capture.path != path) continue;
        if (capture.tool) return;
        SessionCapture copy = capture;
        attribute(copy);
        if (copy.tool) {
            capture = std::move(copy);
            saveCaptures();
        }
        return;
    }
}

}  // namespace tl
