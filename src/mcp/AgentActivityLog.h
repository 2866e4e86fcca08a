#pragma once
// The live list of tool calls that people read in the Agent Activity window (the newest 500,
// one short line each), kept across launches in "Tonalith/Sessions/current/activity.json" under
// the documents base; the routine through which every finished tool call is recorded (usage
// count, history line, activity event); and the one-line summary of a call's arguments.
// The list lives on the main thread: read and change it there only. `recordAgentToolCall` and
// `agentArgumentSummary` may be called from any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mcp/AgentHistory.h"
#include "platform/HostClock.h"
#include "platform/Notifications.h"

namespace tl {

class AgentActivityLog {
public:
    // One recorded tool call. `id` is made whenever an event is made, also when it is read back.
    struct Event {
        std::string id;              // a UUID in its standard upper-case text form; not stored
        WallClock::time_point time;  // when it was appended
        std::string source;          // "external", "vessa", "vessa-local", "replay", "you", "app", "remote"
        std::string tool;
        std::string summary;         // argument summary, with the error added for a failed call
        bool ok = false;
        int64_t durationMs = 0;
    };

    static constexpr size_t cap = 500;
    static constexpr std::chrono::milliseconds saveDelay{2000};

    // Where the list is kept; start-up sets it before the first use of `shared`.
    static void setActivityFile(std::filesystem::path file);
    // Counts a use of a tool ("tool." + name) in the usage counters; start-up connects it.
    static void setUsageCounter(std::function<void(const std::string&)> count);

    // The one list of the process, made on first use from the activity file.
    static AgentActivityLog& shared();

    // A list kept in this file (none: kept nowhere), loaded from it now. Main thread.
    explicit AgentActivityLog(std::optional<std::filesystem::path> file);
    ~AgentActivityLog();
    AgentActivityLog(const AgentActivityLog&) = delete;
    AgentActivityLog& operator=(const AgentActivityLog&) = delete;

    // Oldest first, never more than `cap`. Main thread.
    const std::vector<Event>& events() const { return events_; }
    // Events appended since this list was made (not restored from the file). Main thread.
    int64_t totalCalls() const { return totalCalls_; }
    // The time of the newest event from "external". Main thread.
    const std::optional<WallClock::time_point>& lastExternal() const { return lastExternal_; }

    // Calls the observer on the main thread just before events, totalCalls or lastExternal change.
    [[nodiscard]] Observation observe(std::function<void()> willChange);

    // Appends an event stamped now with a new id, dropping the oldest beyond `cap`, and saves
    // within `saveDelay`. Main thread.
    void append(const std::string& source, const std::string& tool, const std::string& summary, bool ok,
                int64_t durationMs);

    // Records one finished call everywhere, in this order: the usage count, the history line (with
    // the mark taken before the call, if any), then the activity event, appended on the main
    // thread after this returns. `error` is given for failed calls, `result` for calls that worked.
    void recordAgentToolCall(const std::string& source, const std::string& client, const std::string& tool,
                             const nlohmann::json& arguments, bool ok, int64_t durationMs,
                             const std::optional<std::string>& error, const std::optional<std::string>& result,
                             const AgentHistory::MarkPtr& mark);

    // The summary an event shows: the argument summary, and for a failed call with an error text
    // " — " (after the summary, if any) and the error's first 200 characters.
    static std::string eventSummary(const nlohmann::json& arguments, bool ok, const std::optional<std::string>& error);

private:
    void load();
    void scheduleSave();
    void save();
    void willChange();

    std::optional<std::filesystem::path> file_;
    std::vector<Event> events_;
    int64_t totalCalls_ = 0;
    std::optional<WallClock::time_point> lastExternal_;
    bool saveScheduled_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // the delayed save holds it weakly
    struct Observers;
    std::shared_ptr<Observers> observers_;
};

// A call's arguments on one line: "key: value" pairs sorted by key and joined with ", "; paths
// shortened to their last component, lists as "[n items]", clipped to 120 characters with "…".
// Empty for no arguments. Any thread.
std::string agentArgumentSummary(const nlohmann::json& arguments);

}  // namespace tl
