#pragma once
// The memory of the working session: every file that lands in the Recordings folder while the
// program runs becomes a capture (with the tool that made it, that call's summary and the Tracks
// set it belongs to), kept in captures.json, and agents keep notes in the session journal. Both
// live in the current session folder, which also holds song parts while no project is open.
// One store per process (`shared`); every operation and every read of its state happens on the
// main thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/HostClock.h"

namespace tl {

class DelayedWork;
class FolderWatcher;

// One captured output file; one entry of captures.json.
struct SessionCapture {
    std::string path;                           // full path of the captured file
    WallClock::time_point at;                   // when the file was first seen
    std::optional<std::string> tool;            // the agent tool that made it
    std::optional<std::string> toolArgs;        // that call's summary, as the activity list gives it
    std::optional<std::string> assemblyTitle;   // the Tracks set's title, or a claim's label
};
void to_json(nlohmann::json& json, const SessionCapture& capture);
void from_json(const nlohmann::json& json, SessionCapture& capture);  // throws tl::Error

// What the store reads of the shared Tracks set when it attributes a capture.
struct TracksAssembly {
    std::string title;
    std::optional<WallClock::time_point> assembledAt;
};

class SessionStore {
public:
    // The timings of capture; tests shorten them.
    struct Timing {
        std::chrono::milliseconds settleInterval{1000};  // the settle timer's period
        std::chrono::milliseconds settledAfter{1000};    // a size unchanged this long is final
        std::chrono::milliseconds retryAfter{5000};      // the one retry of an unattributed capture
    };

    struct Settling {
        int64_t size = 0;
        WallClock::time_point since;      // when this size was first measured
        WallClock::time_point firstSeen;  // when the name first appeared
    };

    // The store of the process, made on first use and never destroyed.
    static SessionStore& shared();

    SessionStore();
    ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    // How the store reads the shared Tracks set; start-up wires it (the Tracks document sits above
    // this layer). Without it captures get no set title from Tracks.
    void setTracksAssemblySource(std::function<TracksAssembly()> source);
    void setTiming(const Timing& timing) { timing_ = timing; }

    // Documents base + "Tonalith/Sessions", created when missing (failure ignored).
    std::filesystem::path sessionsRoot();
    // The Sessions root + "current"; under test hooks the caches root + "QA/Sessions/current".
    // Created when missing; never fails.
    std::filesystem::path currentFolder();
    // currentFolder() + "Journal/journal.md" (the Journal folder created when missing).
    std::filesystem::path journalURL();

    // Appends one entry, "**<local yyyy-MM-dd HH:mm> — <author>:** <text>", after an empty line,
    // creating the journal with its header when there is none. Line breaks in the text and the
    // author become spaces, so one call always adds exactly one entry line. False when nothing
    // could be written; an existing journal is never replaced.
    bool appendJournal(const std::string& text, const std::string& author);

    // Writes captures.json (indented, sorted keys) atomically; failures are ignored.
    void saveCaptures();

    // Tools declare the files they wrote as theirs, with an optional label of what they made.
    void claim(const std::vector<std::string>& paths, const std::string& tool,
               const std::optional<std::string>& assembly);

    // {"captures", "since", "byTool", "folder", "recent"}: the session_status reply.
    nlohmann::json summary();

    // Loads captures.json, learns the names already in the Recordings folder and starts watching
    // it. Called once, at launch.
    void start();

    // ---- capture of new recordings ----
    void startWatching();
    void scanRecordings();
    void scheduleSettleTimer();
    void settle();
    void addCapture(const std::string& name, WallClock::time_point firstSeen);
    void attribute(SessionCapture& capture);
    void reattribute(const std::filesystem::path& url);
    // The entry's size in bytes (not following a link); 0 when it cannot be read.
    static int64_t fileSize(const std::string& path);

    // ---- state read by others (main thread) ----
    const std::vector<SessionCapture>& captures() const { return captures_; }
    WallClock::time_point startedAt() const { return startedAt_; }
    const std::set<std::string>& known() const { return known_; }
    const std::map<std::string, Settling>& settling() const { return settling_; }
    bool isWatching() const;
    bool settleTimerRunning() const { return settleTimer_ != nullptr; }

private:
    struct Claim {
        std::string tool;
        std::optional<std::string> assembly;
    };

    std::shared_ptr<DelayedWork> scheduleTick();

    std::vector<SessionCapture> captures_;
    WallClock::time_point startedAt_;
    std::set<std::string> known_;
    std::map<std::string, Settling> settling_;
    std::unique_ptr<FolderWatcher> watcher_;
    std::shared_ptr<DelayedWork> settleTimer_;
    std::map<std::string, Claim> claimed_;
    std::function<TracksAssembly()> tracksAssembly_;
    Timing timing_;
    // Work scheduled for later holds this weakly: it does nothing once the store is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Starts the session store at launch (after the tags window, before the main-thread watchdog).
class SessionController {
public:
    // Runs SessionStore::start on the shared store, on the main thread.
    static void startup();
};

}  // namespace tl
