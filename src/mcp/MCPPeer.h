#pragma once
// One accepted connection of the MCP endpoint. Reads are asked for one at a time (`receive`) and
// delivered on the peer's own serial lane, run by the poller thread that saw the bytes (or a
// thread of a small fixed pool); there the server also parses and routes the requests. A reply is written at once, without waiting, by the
// thread that sends it; what the socket cannot take right away waits in the peer's outbox, in
// order, and is written on the lane when the poller says the socket takes bytes again. No thread
// ever waits for a client: one that stops reading for the send timeout is closed. Closing happens
// once, from any thread, after the writes queued before it.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <deque>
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
    static constexpr std::chrono::seconds kSendTimeout{30};  // without any progress of the outbox
    // After our last reply a closing peer reads and drops what the client still sends, for at most
    // this long and this many bytes, so that a client refused halfway through a large body can
    // finish sending and read the refusal instead of being reset.
    static constexpr std::chrono::seconds kLingerTime{2};
    static constexpr size_t kLingerBytes = 64u << 20;

    // bytes: what was read (empty when the read would have blocked); none at end of stream or on
    // an error, with closed = true.
    using Completion = std::function<void(std::optional<std::string> bytes, bool closed)>;

    // Takes the accepted socket (blocking mode; every read and write asks not to wait); onClose runs
    // once, on the peer's lane, when the peer has been closed.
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

    // Writes bytes after everything sent before: at once as far as the socket takes them, the rest
    // from the outbox. Dropped once closing has begun. Any thread.
    void send(std::string bytes);

    // Closes once: after the writes queued before it, the socket is closed and onClose runs.
    void close();
    bool isClosing() const;

    // Connection state the server keeps on the lane: the unparsed bytes, when they were first
    // left unparsed, the client name of this connection's initialize, the bytes of the request
    // being read that are held against the server's budget, and since when it waits for them.
    std::string buffer;
    std::optional<std::chrono::steady_clock::time_point> partialSince;
    std::optional<std::string> client;
    size_t reservedBytes = 0;
    std::optional<std::chrono::steady_clock::time_point> budgetWaitSince;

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
    void writeQueued();    // on the lane, when the socket takes bytes again
    void checkStalledWrites(uint64_t progressSeen);  // on the lane
    void armStallTimer();  // under lock_
    // Writes what the socket takes without waiting; false on a failure other than a full socket.
    bool writeWithoutWaiting(std::string_view bytes, size_t& written);
    bool flushOutbox();    // under lock_; the same for the outbox
    void abandonWrites();  // a write failed or stalled: the rest is dropped and the peer closed
    void finishClosing();  // on the lane
    // Drops what the client sent; true when nothing more will come (end of stream, an error, or
    // the lingering bound). On the lane.
    bool discardInput();
    void closeSocket();    // on the lane: the socket goes and onClose runs

    const int fd_;
    const uint16_t remotePort_;
    std::shared_ptr<MCPPoller> poller_;
    std::shared_ptr<SerialLane> lane_;
    std::function<void(MCPPeer&)> onClose_;
    uint64_t watch_ = 0;  // set by `make`, never changed after

    mutable std::mutex lock_;  // guards what follows up to lastActivity_, and orders the writes
    bool closing_ = false;
    bool closeQueued_ = false;      // finishClosing has been handed to the lane
    std::deque<std::string> outbox_;
    size_t outboxOffset_ = 0;       // bytes of the first entry already written
    uint64_t writeProgress_ = 0;    // grows with every write that moves the outbox
    bool stallTimerArmed_ = false;
    std::atomic<int64_t> lastActivity_;  // steady clock, nanoseconds

    // On the lane only.
    bool reading_ = false;
    Completion waiting_;
    bool socketClosed_ = false;
    bool lingering_ = false;
    size_t lingered_ = 0;  // bytes dropped while lingering
};

}  // namespace tl
