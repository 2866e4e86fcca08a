#pragma once
// Runs one `tools/call` of an outside agent from the moment the router found the tool until the
// reply is queued: the early stop of `stop_all`, the history's before-state, the rooms' pending
// song edits, the handler (on the handler queue, with the agent as author of song writes), the
// record of the finished call (usage count, agent history, activity log), the content of the
// reply and the waiting-inbox note. The areas above this library plug in through the hooks,
// which are set at start-up before the first call.
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mcp/MCPTool.h"

namespace tl {

class MCPPeer;

class MCPToolExecutor : public std::enable_shared_from_this<MCPToolExecutor> {
public:
    struct Call {
        std::string toolName;
        nlohmann::json arguments;           // an object
        std::optional<std::string> client;  // from the session or the connection
        std::shared_ptr<const MCPToolList> catalogue;  // keeps `tool` alive
        const MCPTool* tool = nullptr;
        std::shared_ptr<MCPPeer> peer;
        nlohmann::json id;
        bool largeRequest = false;  // its memory is handed back to the system after the call
    };

    // Starts the call on the handler queue and returns at once. Once the reply is queued the call
    // is taken off its peer's running count (which the router raised).
    void runToolCall(Call call);

    // Counts "tool." + the tool name for every finished call; any thread.
    void setUsageCounter(std::function<void(const std::string&)> counter);
    // Lets a room write the song edits it still holds; runs on the main thread before a handler.
    void addPendingEditsLander(std::function<void()> lander);
    // The inbox prompt when song-map notes wait for the assistant, else none; main thread.
    void setInboxPrompt(std::function<std::optional<std::string>()> prompt);
    // Stops running Devur renders at once when `stop_all` arrives, before anything else of the
    // call; handler queue, must not wait for the main thread.
    void setStopAllAction(std::function<void()> action);

private:
    void execute(const Call& call);

    std::mutex hooksLock_;
    std::function<void(const std::string&)> usageCounter_;
    std::vector<std::function<void()>> landers_;
    std::function<std::optional<std::string>()> inboxPrompt_;
    std::function<void()> stopAll_;
};

}  // namespace tl
