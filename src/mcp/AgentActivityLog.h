#pragma once
// The live list of the session's tool calls that people and agents read (the newest 500, one short
// line each), and the one-line summary of a call's arguments that the history and the list show.
// The list lives on the main thread: read and change it there only.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/HostClock.h"

namespace tl {

class AgentActivityLog {
public:
    // One recorded tool call. `id` and `time` are filled in when the event is appended.
    struct Event {
        std::string id;             // a UUID in its standard upper-case text form
        WallClock::time_point time; // when it was appended
        std::string source;         // "external", "vessa", "app", ...
        std::string tool;
        std::string summary;        // argument summary, with the error added for a failed call
        bool ok = false;
        int64_t durationMs = 0;
    };

    static constexpr size_t cap = 500;

    // The one list of the process, made on first use.
    static AgentActivityLog& shared();

    // Oldest first, never more than `cap`. Main thread.
    const std::vector<Event>& events() const { return events_; }

    // Appends an event stamped now with a new id, dropping the oldest beyond `cap`. Main thread.
    void append(const std::string& source, const std::string& tool, const std::string& summary, bool ok,
                int64_t durationMs);

private:
    std::vector<Event> events_;
};

// A call's arguments on one line: "key: value" pairs sorted by key and joined with ", "; paths
// shortened to their last component, lists as "[n items]", clipped to 120 characters with "…".
// Empty for no arguments. Any thread.
std::string agentArgumentSummary(const nlohmann::json& arguments);

}  // namespace tl
