#pragma once
// One accepted connection of the MCP endpoint. Reads are asked for one at a time (`receive`) and
// delivered on the peer's own serial lane, which borrows a thread of a small fixed pool; there the
// server also parses and routes the requests. A reply is written at once, without waiting, by the
// thread that sends it; only what the socket cannot take right away goes, in order, to a second
// lane of the peer's own on the reply pool ("com.tonalith.mcp.reply"), which waits up to the send
// timeout, so replies never interleave and a client that does not read holds up only itself.
// Closing happens once, from any thread, after the writes queued before it.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/MCPPoller.h"
#include "mcp/SerialLane.h"

namespace tl {

class MCPPeer : public std::enable_shared_from_this<MCPPeer> {
public:
    static constexpr size_t kReadSize = 65536;
    static constexpr int kSendTimeoutSeconds = 30;

    // bytes: what was read (empty when the read would have blocked); none at end of stream or on
    // an error, with closed = true.
    using Completion = std::function<void(std::optional<std::string> bytes, bool closed)>;

    // Takes the accepted socket (blocking mode); onClose runs once, on the peer's lane, when the
    // peer has been closed.
    static std::shared_ptr<MCPPeer> make(int fd, uint16_t remotePort, std::shared_ptr<MCPPoller> poller,
                                         std::function<void(MCPPeer&)> onClose);
    ~MCPPeer();
    MCPPeer(const MCPPeer&) = delete;
    MCPPeer& operator=(const MCPPeer&) = delete;

    uint16_t remotePort() const { return remotePort_; }

    // The lane where reads are delivered and the connection's requests are handled.
    SerialLane& lane() { return *lane_; }

    // Asks for the next read; the completion runs on the lane. Ignored once closing has begun.
    // Call on the lane.
    void receive(Completion completion);

    // Writes bytes after everything sent before, at once when the socket takes them, else from the
    // reply lane. Dropped once closing has begun. Any thread.
    void send(std::string bytes);

    // Closes once: after the writes queued before it, the socket is closed and onClose runs.
    void close();
    bool isClosing() const;

    // Connection state the server keeps on the lane: the unparsed bytes, when they were first
    // left unparsed, the client name of this connection's initialize, and the bytes of the request
    // being read that are held against the server's budget.
    std::string buffer;
    std::optional<std::chrono::steady_clock::time_point> partialSince;
    std::optional<std::string> client;
    size_t reservedBytes = 0;

    // What the server asks of a connection that might be idle; any thread. A peer is busy while it
    // holds an event stream, while a tool call of its own runs, or while the body of a request
    // whose head has come in is being read; otherwise it owes the server its next request head.
    void touch();  // a request was taken in or a reply went out: the idle clock starts again
    std::chrono::steady_clock::time_point lastActivity() const;
    bool isBusy() const { return streaming.load() || callsRunning.load() > 0 || readingBody.load(); }
    std::atomic<bool> streaming{false};
    std::atomic<int> callsRunning{0};
    std::atomic<bool> readingBody{false};

private:
    MCPPeer(int fd, uint16_t remotePort, std::shared_ptr<MCPPoller> poller, std::function<void(MCPPeer&)> onClose);
    void readAvailable();  // on the lane
    void writeNow(const std::string& bytes);  // on the write lane
    // Writes what the socket takes without waiting; false on a failure other than a full socket.
    bool writeWithoutWaiting(std::string_view bytes, size_t& written);
    void finishClosing();  // on the lane

    const int fd_;
    const uint16_t remotePort_;
    std::shared_ptr<MCPPoller> poller_;
    std::shared_ptr<SerialLane> lane_;
    std::shared_ptr<SerialLane> writes_;
    std::function<void(MCPPeer&)> onClose_;

    mutable std::mutex lock_;  // guards closing_ and queuedWrites_, and orders immediate writes
    bool closing_ = false;
    size_t queuedWrites_ = 0;  // writes handed to the reply lane and not yet done
    std::atomic<int64_t> lastActivity_;  // steady clock, nanoseconds

    // On the lane only.
    uint64_t watch_ = 0;
    bool reading_ = false;
    Completion waiting_;
    bool socketClosed_ = false;

    // On the write lane only.
    bool shut_ = false;
};

}  // namespace tl
