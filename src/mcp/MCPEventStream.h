#pragma once
// The endpoint's event streams (GET with Accept "text/event-stream"): each opens with one
// "notifications/tools/list_changed" event and then carries a ": keep-alive" comment at every
// tick. One timer serves every stream; it stops when the last stream's connection has closed and
// starts again with the next stream. Any thread; the table is under its own lock.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tl {

class MCPPeer;

class MCPEventStream : public std::enable_shared_from_this<MCPEventStream> {
public:
    static std::shared_ptr<MCPEventStream> make(std::chrono::milliseconds keepAliveInterval, size_t maxStreams);

    // Writes the stream's head and first event and keeps the peer for the ticks. False, with
    // nothing written, when `maxStreams` streams are open already.
    bool open(const std::shared_ptr<MCPPeer>& peer);

    // Forgets the peer (its connection closed).
    void remove(const MCPPeer& peer);

    // Streams whose connection is still open.
    size_t count();

    // Forgets every stream; the timer stops at its next tick.
    void clear();

private:
    MCPEventStream(std::chrono::milliseconds interval, size_t maxStreams) : interval_(interval), maxStreams_(maxStreams) {}
    void armKeepAlive();   // under lock_
    void sendKeepAlive();  // on the server queue
    void dropClosed();     // under lock_

    const std::chrono::milliseconds interval_;
    const size_t maxStreams_;
    std::mutex lock_;
    std::unordered_map<const MCPPeer*, std::weak_ptr<MCPPeer>> streams_;
    bool keepAliveArmed_ = false;
};

}  // namespace tl
