#include "mcp/MCPEventStream.h"

#include <vector>

#include "mcp/MCPPeer.h"
#include "platform/Queue.h"

namespace tl {
namespace {

constexpr const char* kStreamHead =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-cache\r\n"
    "Connection: keep-alive\r\n"
    "X-Accel-Buffering: no\r\n"
    "\r\n"
    "event: message\n"
    "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n"
    "\n";

constexpr const char* kKeepAlive = ": keep-alive\n\n";

}  // namespace

std::shared_ptr<MCPEventStream> MCPEventStream::make(std::chrono::milliseconds keepAliveInterval, size_t maxStreams) {
    return std::shared_ptr<MCPEventStream>(new MCPEventStream(keepAliveInterval, maxStreams));
}

bool MCPEventStream::open(const std::shared_ptr<MCPPeer>& peer) {
    std::lock_guard<std::mutex> guard(lock_);
    dropClosed();
    if (streams_.size() >= maxStreams_ && !streams_.count(peer.get())) return false;
    peer->send(kStreamHead);
    streams_[peer.get()] = peer;
    armKeepAlive();
    return true;
}

void MCPEventStream::remove(const MCPPeer& peer) {
    std::lock_guard<std::mutex> guard(lock_);
    streams_.erase(&peer);
}

size_t MCPEventStream::count() {
    std::lock_guard<std::mutex> guard(lock_);
    dropClosed();
    return streams_.size();
}

void MCPEventStream::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    streams_.clear();
}

void MCPEventStream::dropClosed() {
    for (auto entry = streams_.begin(); entry != streams_.end();) {
        auto peer = entry->second.lock();
        if (!peer || peer->isClosing())
            entry = streams_.erase(entry);
        else
            ++entry;
    }
}

void MCPEventStream::armKeepAlive() {
    if (keepAliveArmed_) return;
    keepAliveArmed_ = true;
    Queue::named("com.tonalith.mcp").after(interval_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->sendKeepAlive();
    });
}

void MCPEventStream::sendKeepAlive() {
    std::vector<std::shared_ptr<MCPPeer>> open;
    {
        std::lock_guard<std::mutex> guard(lock_);
        keepAliveArmed_ = false;
        dropClosed();
        for (const auto& [key, weak] : streams_) {
            if (auto peer = weak.lock()) open.push_back(std::move(peer));
        }
        if (!streams_.empty()) armKeepAlive();
    }
    for (const auto& peer : open) peer->send(kKeepAlive);
}

}  // namespace tl
