#pragma once
// One accepted connection of the MCP endpoint. Reads are asked for one at a time (`receive`) and
// delivered on the peer's own serial lane, where the server also parses and routes its requests;
// every write goes, in order, through a second serial lane of its own ("com.tonalith.mcp.reply"),
// so replies never interleave and a slow client holds up only itself. Closing happens once, from
// any thread, after the writes queued before it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

    // Queues bytes for writing after everything sent before. Dropped once the peer is shut.
    void send(std::string bytes);

    // Closes once: after the writes queued before it, the socket is closed and onClose runs.
    void close();
    bool isClosing() const;

    // Connection state the server keeps on the lane: the unparsed bytes, when they were first
    // left unparsed, and the client name of this connection's initialize.
    std::string buffer;
    std::optional<std::chrono::steady_clock::time_point> partialSince;
    std::optional<std::string> client;

private:
    MCPPeer(int fd, uint16_t remotePort, std::shared_ptr<MCPPoller> poller, std::function<void(MCPPeer&)> onClose);
    void readAvailable();  // on the lane
    void writeNow(const std::string& bytes);  // on the write lane
    void finishClosing();  // on the lane

    const int fd_;
    const uint16_t remotePort_;
    std::shared_ptr<MCPPoller> poller_;
    std::shared_ptr<SerialLane> lane_;
    std::shared_ptr<SerialLane> writes_;
    std::function<void(MCPPeer&)> onClose_;

    mutable std::mutex lock_;  // guards closing_
    bool closing_ = false;

    // On the lane only.
    uint64_t watch_ = 0;
    bool reading_ = false;
    Completion waiting_;
    bool socketClosed_ = false;

    // On the write lane only.
    bool shut_ = false;
};

}  // namespace tl
