#pragma once
// The program's local MCP endpoint: HTTP/1.1 on 127.0.0.1 (port 52731), path "/mcp", JSON-RPC 2.0
// with an event stream, served only to processes of the user account the program runs in. It
// holds the tool catalogue that in-process callers read as well.
//
// Threads: listening and accepting run on the serial queue "com.tonalith.mcp"; a few poller
// threads (MCPPoller), each with its own epoll set, watch the sockets; each connection has a lane
// of its own, run by the poller thread that saw its bytes (or a small fixed pool), where it is
// read and routed, and replies are written at once by whoever replies, without waiting (what a
// full socket cannot take waits in the connection's outbox); tool handlers run on the handler
// queue; `lastClient` and the client-name notification belong to the main thread.
//
// Hostile clients: a connection must bring a complete request head within `headTimeout` of being
// accepted, or of its last request or reply, unless it holds an event stream or a call of its own
// is running; when every slot is taken, the connection idle the longest gives its slot to the
// newcomer. Large requests are read only while they fit a shared byte budget; the others wait.
// Refusals of other accounts and of a full table are logged once per interval with a count of
// the rest.
// Start-up: MCPServer::shared().start(assembleToolCatalogue()) once the hooks are set.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mcp/MCPHTTPMessage.h"
#include "mcp/MCPTool.h"
#include "mcp/RefusalLogLimiter.h"
#include "mcp/RequestBudget.h"
#include "platform/HostClock.h"

namespace tl {

class DelayedWork;
class MCPEventStream;
class MCPPeer;
class MCPPoller;
class MCPRouter;
class MCPToolExecutor;

class MCPServer : public std::enable_shared_from_this<MCPServer> {
public:
    static constexpr uint16_t kDefaultPort = 52731;

    // Limits and test seams; the program uses the defaults.
    struct Options {
        std::chrono::milliseconds partialRequestTimeout{30000};
        std::chrono::milliseconds headTimeout{5000};
        std::chrono::milliseconds refusalLogInterval{10000};
        // Bytes that large requests may hold at once over all connections: the largest request
        // taken. One that does not fit waits up to budgetWait, then is refused with 503.
        size_t readBudgetBytes = kMaxHTTPHeadBytes + kMaxHTTPBodyBytes;
        std::chrono::milliseconds budgetWait{10000};
        std::chrono::milliseconds keepAliveInterval{20000};
        std::chrono::milliseconds listenRetryShort{2000};  // attempts 1 to 15
        std::chrono::milliseconds listenRetryLong{30000};  // from the 16th
        size_t maxConnections = 64;
        size_t maxEventStreams = 8;
        // The account that owns the client end of a loopback connection; localPeerUserID when empty.
        std::function<int64_t(uint16_t peerPort, uint16_t serverPort)> peerOwner;
    };

    // The program's one server, made on first use and kept for the life of the process.
    static MCPServer& shared();
    // A server of one's own (tests, benchmarks).
    static std::shared_ptr<MCPServer> make(Options options);
    ~MCPServer();

    // Installs the catalogue (the first call's only: it never changes afterwards) and starts
    // listening on 127.0.0.1:port (0 = any free port) from the server queue, retrying while the
    // port is taken. Does nothing while running. Any thread.
    void start(MCPToolList tools, uint16_t port = kDefaultPort);

    // Stops listening and closes every connection; calls already running finish and their
    // replies are dropped. Any thread; `start` may follow.
    void stop();

    bool isRunning() const;
    // The port being listened on; 0 while not listening.
    uint16_t port() const;

    // The catalogue, in order; empty until `start`. Any thread.
    const MCPToolList& tools() const;

    // Hooks for the areas above this library; set them before `start`.
    void setUsageCounter(std::function<void(const std::string&)> counter);
    void addPendingEditsLander(std::function<void()> lander);
    void setInboxPrompt(std::function<std::optional<std::string>()> prompt);
    void setStopAllAction(std::function<void()> action);
    // The "instructions" of `initialize` (the help map), read anew for every initialize; any thread.
    void setInstructions(std::function<std::string()> instructions);

    // Main thread: remembers the client and posts "Tonalith.mcpClientConnected".
    void markClient(const std::string& name);
    // Main thread: the display name of the client seen in the last 900 seconds, or none.
    std::optional<std::string> clientDisplayName() const;

    // TONALITH_MCP_TRACE equals "1", read once at the first call.
    static bool traceEnabled();
    // "[MCP] <tool>: <stage>" when tracing is on.
    static void trace(std::string_view tool, std::string_view stage);

    // Sends responseBytes of the rest through the peer's writes.
    static void writeHTTPResponse(MCPPeer& peer, std::string_view statusLine, const std::string* body,
                                  std::string_view contentType, const HTTPHeaderList& headers = {});

    // ---- for the router ----
    std::string instructions() const;
    MCPEventStream& eventStream() { return *eventStream_; }
    std::shared_ptr<const MCPToolList> catalogue() const;
    MCPToolExecutor& toolExecutor() { return *executor_; }
    // Runs markClient on the main thread later.
    void markClientOnMain(const std::string& name);

private:
    explicit MCPServer(Options options);
    void listen();                 // server queue
    void scheduleListenRetry();    // server queue
    void accept();                 // server queue
    void refuseConnection(int fd, const char* answer);  // server queue
    // Logs a refusal through its limiter, scheduling the summary of the ones left out; server queue.
    void logRefusal(RefusalLogLimiter& limiter, const std::string& what, const std::string& detail);
    // The connection idle the longest, to be closed for a newcomer; none when all are busy.
    std::shared_ptr<MCPPeer> longestIdle(const std::vector<std::shared_ptr<MCPPeer>>& open) const;
    void startReading(const std::shared_ptr<MCPPeer>& peer);
    void readRequest(std::optional<std::string> bytes, bool closed, const std::shared_ptr<MCPPeer>& peer);
    void checkPartialRequest(const std::shared_ptr<MCPPeer>& peer, std::chrono::steady_clock::time_point since);
    // The head deadline: checked on the peer's lane at `due`, then again while the peer is busy.
    void watchIdle(const std::shared_ptr<MCPPeer>& peer, std::chrono::steady_clock::time_point due);
    void checkIdle(const std::shared_ptr<MCPPeer>& peer);
    // Holds the budget for a large request whose head has come in; false when it does not fit.
    bool reserveForRequest(MCPPeer& peer, size_t requestBytes);
    void releaseReservation(MCPPeer& peer);
    // Parks a request that does not fit the budget until bytes are given back or its wait ends.
    void waitForBudget(const std::shared_ptr<MCPPeer>& peer);
    void peerClosed(MCPPeer& peer);
    void stopOnQueue();            // server queue

    const Options options_;
    std::shared_ptr<MCPPoller> poller_;
    std::shared_ptr<MCPEventStream> eventStream_;
    std::shared_ptr<MCPToolExecutor> executor_;
    std::unique_ptr<MCPRouter> router_;

    mutable std::mutex lock_;  // guards the fields up to peers_
    std::shared_ptr<const MCPToolList> tools_;
    bool isRunning_ = false;
    uint16_t wantedPort_ = kDefaultPort;
    uint16_t port_ = 0;
    std::function<std::string()> instructions_;
    std::unordered_map<const MCPPeer*, std::shared_ptr<MCPPeer>> peers_;

    RequestBudget budget_;

    // Server queue only.
    RefusalLogLimiter strangerLog_;
    RefusalLogLimiter fullTableLog_;
    int listenFd_ = -1;
    uint64_t listenWatch_ = 0;
    int attempts_ = 0;
    std::shared_ptr<DelayedWork> retry_;

    // Main thread only.
    struct SeenClient {
        std::string name;
        WallClock::time_point at;
    };
    std::optional<SeenClient> lastClient_;
};

}  // namespace tl
