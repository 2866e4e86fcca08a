#include "mcp/MCPToolExecutor.h"

#include <chrono>

#include "mcp/AgentActivityLog.h"
#include "mcp/AgentHistory.h"
#include "mcp/GraphemeText.h"
#include "mcp/HandlerExecutor.h"
#include "mcp/MCPPeer.h"
#include "mcp/RequestBudget.h"
#include "mcp/MCPRouter.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPToolResult.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace tl {
namespace {

constexpr const char* kSource = "external";
constexpr const char* kAnonymousClient = "mcp";

// Recording must never fail a call: a hook that throws is reported and passed over.
template <class F>
void guarded(const char* what, F&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        log("MCP", std::string(what) + ": " + e.what());
    } catch (...) {
        log("MCP", std::string(what) + " failed");
    }
}

}  // namespace

void MCPToolExecutor::setUsageCounter(std::function<void(const std::string&)> counter) {
    std::lock_guard<std::mutex> guard(hooksLock_);
    usageCounter_ = std::move(counter);
}

void MCPToolExecutor::addPendingEditsLander(std::function<void()> lander) {
    std::lock_guard<std::mutex> guard(hooksLock_);
    landers_.push_back(std::move(lander));
}

void MCPToolExecutor::setInboxPrompt(std::function<std::optional<std::string>()> prompt) {
    std::lock_guard<std::mutex> guard(hooksLock_);
    inboxPrompt_ = std::move(prompt);
}

void MCPToolExecutor::setStopAllAction(std::function<void()> action) {
    std::lock_guard<std::mutex> guard(hooksLock_);
    stopAll_ = std::move(action);
}

void MCPToolExecutor::runToolCall(Call call) {
    // The call keeps the executor (and so its hooks) alive even when its server goes away.
    HandlerExecutor::shared().enqueue([self = shared_from_this(), call = std::move(call)]() mutable {
        self->execute(call);
        call.peer->callsRunning.fetch_sub(1);
        call.peer->touch();
        const bool large = call.largeRequest;
        call = Call();  // the arguments go before the memory is handed back
        if (large) RequestBudget::returnFreedMemory();
    });
}

void MCPToolExecutor::execute(const Call& call) {
    const auto start = std::chrono::steady_clock::now();
    const std::string& name = call.toolName;

    std::function<void(const std::string&)> usageCounter;
    std::vector<std::function<void()>> landers;
    std::function<std::optional<std::string>()> inboxPrompt;
    std::function<void()> stopAll;
    {
        std::lock_guard<std::mutex> guard(hooksLock_);
        usageCounter = usageCounter_;
        landers = landers_;
        inboxPrompt = inboxPrompt_;
        stopAll = stopAll_;
    }

    // A running Devur render must see the stop before this call waits for anything.
    if (name == "stop_all" && stopAll) guarded("stop_all", stopAll);

    MCPServer::trace(name, "received");
    AgentHistory::MarkPtr mark;
    guarded("history mark", [&] { mark = AgentHistory::shared().mark(call.arguments); });
    MCPServer::trace(name, "marked");
    MCPServer::trace(name, "client known");

    if (!landers.empty()) {
        syncOnMain([&] {
            for (const auto& lander : landers) guarded("landing pending edits", lander);
        });
    }
    MCPServer::trace(name, "edits landed; handler starts");

    std::optional<std::string> text;
    std::exception_ptr failure;
    {
        TaskContextScope author(TaskContext{"agent:" + call.client.value_or(kAnonymousClient) + ":" + name});
        try {
            if (!call.tool->handler) throw MCPToolError("the tool " + name + " has no handler");
            text = call.tool->handler(call.arguments);
        } catch (...) {
            failure = std::current_exception();
        }
    }

    const auto durationMs = [&] {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };

    if (text) {
        MCPServer::trace(name, "handler returned " + std::to_string(graphemeCount(*text)) + " chars");
        const int64_t duration = durationMs();
        if (usageCounter) guarded("usage count", [&] { usageCounter("tool." + name); });
        guarded("history", [&] {
            AgentHistory::shared().record(mark, kSource, call.client, name, call.arguments, true, duration, *text);
        });
        const std::string summary = AgentActivityLog::eventSummary(call.arguments, true, std::nullopt);
        onMain([name, summary, duration] { AgentActivityLog::shared().append(kSource, name, summary, true, duration); });
        MCPServer::trace(name, "recorded");

        nlohmann::json content = mcpContent(*text);
        if (inboxPrompt) {
            std::optional<std::string> prompt;
            syncOnMain([&] { guarded("inbox prompt", [&] { prompt = inboxPrompt(); }); });
            if (prompt) content.push_back(textContentItem(*prompt));
        }
        MCPServer::trace(name, "replying");
        MCPRouter::toolResult(*call.peer, call.id, std::move(content));
        return;
    }

    const std::string message = toolFailureMessage(failure);
    MCPServer::trace(name, "handler threw: " + message);
    const int64_t duration = durationMs();
    if (usageCounter) guarded("usage count", [&] { usageCounter("tool." + name); });
    guarded("history", [&] {
        AgentHistory::shared().record(mark, kSource, call.client, name, call.arguments, false, duration,
                                      std::nullopt, message);
    });
    const std::string summary = AgentActivityLog::eventSummary(call.arguments, false, message);
    onMain([name, summary, duration] { AgentActivityLog::shared().append(kSource, name, summary, false, duration); });
    MCPRouter::toolError(*call.peer, call.id, message);
}

}  // namespace tl
