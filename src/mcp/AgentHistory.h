#pragma once
// The append-only history of finished tool calls and of the person's and the program's own
// actions: one JSON object per line in a file per local day ("yyyy-MM-dd.jsonl") in the history
// folder. `record` may be called from any thread; the lines are built and written in call order
// on the history's own queue. Writing failures are never reported.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/HostClock.h"

namespace tl {

class AgentHistory {
public:
    static AgentHistory& shared();

    // The folder of the day files (documents base + "Tonalith/History"); start-up sets it. Until
    // it is set nothing is written.
    void setHistoryFolder(std::filesystem::path folder);
    std::optional<std::filesystem::path> historyFolder() const;

    // The run's session text: the first eight characters of a UUID made when the history was.
    const std::string& session() const { return session_; }

    // Appends one line for a finished call. Returns at once.
    void record(const std::string& source, const std::optional<std::string>& client, const std::string& tool,
                const nlohmann::json& arguments, bool ok, int64_t durationMs,
                const std::optional<std::string>& result = std::nullopt,
                const std::optional<std::string>& error = std::nullopt);

    // Waits at most timeoutSeconds for the lines recorded before the call; true when they are written.
    bool flush(double timeoutSeconds);

    // The local day of a moment as "yyyy-MM-dd": the name of its day file.
    static std::string dayName(WallClock::time_point time);

private:
    AgentHistory();

    std::string session_;
    mutable std::mutex lock_;  // guards folder_
    std::optional<std::filesystem::path> folder_;
    int64_t seq_ = 0;          // on the queue only
};

}  // namespace tl
