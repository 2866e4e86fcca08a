#include "mcp/MCPPeer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "platform/Queue.h"

namespace tl {
namespace {

// Reading, parsing, routing and writing never wait (tool calls run on the handler queue, a full
// socket is written when it takes bytes again), so a few threads serve every connection: the
// poller's, and this pool for lane work that arrives from elsewhere (timers, closing).
ConcurrentQueue& peerPool() {
    static const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 2, 8);
    return ConcurrentQueue::named("com.tonalith.mcp.peers", threads);
}

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::shared_ptr<MCPPeer> MCPPeer::make(int fd, uint16_t remotePort, std::shared_ptr<MCPPoller> poller,
                                       std::function<void(MCPPeer&)> onClose) {
    std::shared_ptr<MCPPeer> peer(new MCPPeer(fd, remotePort, std::move(poller), std::move(onClose)));
    // The watcher holds the lane and the peer weakly, never the peer itself. The watcher thread
    // that sees the readiness reads, routes and answers itself when the lane is free.
    peer->watch_ = peer->poller_->add(fd, [lane = peer->lane_, weak = std::weak_ptr(peer)](uint32_t readiness) {
        lane->runOrAsync([weak, readiness] {
            auto self = weak.lock();
            if (!self) return;
            if (readiness & MCPPoller::kWritable) self->writeQueued();
            if (readiness & MCPPoller::kReadable) self->readAvailable();
        });
    });
    return peer;
}

MCPPeer::MCPPeer(int fd, uint16_t remotePort, std::shared_ptr<MCPPoller> poller, std::function<void(MCPPeer&)> onClose)
    : fd_(fd),
      remotePort_(remotePort),
      poller_(std::move(poller)),
      lane_(SerialLane::make(peerPool())),
      onClose_(std::move(onClose)),
      lastActivity_(steadyNanoseconds()) {}

MCPPeer::~MCPPeer() {
    if (!socketClosed_) {
        if (watch_) poller_->remove(watch_);
        ::close(fd_);
    }
}

void MCPPeer::touch() { lastActivity_.store(steadyNanoseconds()); }

std::chrono::steady_clock::time_point MCPPeer::lastActivity() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(lastActivity_.load()));
}

bool MCPPeer::isClosing() const {
    std::lock_guard<std::mutex> guard(lock_);
    return closing_;
}

// ---- reading ----

void MCPPeer::receive(Completion completion) {
    if (isClosing()) return;
    waiting_ = std::move(completion);
    if (reading_) return;
    reading_ = true;
    if (!watch_ || !poller_->arm(watch_, MCPPoller::kReadable)) {
        // A socket that cannot be watched is as good as closed.
        reading_ = false;
        lane_->async([self = shared_from_this()] {
            if (self->isClosing() || !self->waiting_) return;
            auto done = std::move(self->waiting_);
            self->waiting_ = nullptr;
            done(std::nullopt, true);
        });
    }
}

void MCPPeer::readAvailable() {
    reading_ = false;
    if (lingering_) {
        if (discardInput())
            closeSocket();
        else
            poller_->arm(watch_, MCPPoller::kReadable);
        return;
    }
    if (isClosing()) return;
    // One scratch area per pool thread: a read costs a copy of what arrived, not a fresh 64 KiB.
    thread_local std::array<char, kReadSize> scratch;
    ssize_t got;
    do {
        got = ::recv(fd_, scratch.data(), scratch.size(), MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    const int error = got < 0 ? errno : 0;
    if (!waiting_) return;
    Completion done = std::move(waiting_);
    waiting_ = nullptr;
    if (got > 0) {
        done(std::string(scratch.data(), static_cast<size_t>(got)), false);
    } else if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
        done(std::string(), false);
    } else {
        done(std::nullopt, true);
    }
}

// ---- writing ----

void MCPPeer::send(std::string bytes) {
    touch();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closing_) return;
        if (!outbox_.empty()) {
            outbox_.push_back(std::move(bytes));  // behind what already waits
            return;
        }
        size_t written = 0;
        if (writeWithoutWaiting(bytes, written)) {
            if (written == bytes.size()) return;
            outbox_.push_back(std::move(bytes));
            outboxOffset_ = written;
            poller_->arm(watch_, MCPPoller::kWritable);
            armStallTimer();
            return;
        }
    }
    abandonWrites();
}

bool MCPPeer::writeWithoutWaiting(std::string_view bytes, size_t& written) {
    while (written < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

bool MCPPeer::flushOutbox() {
    while (!outbox_.empty()) {
        const size_t before = outboxOffset_;
        if (!writeWithoutWaiting(outbox_.front(), outboxOffset_)) return false;
        if (outboxOffset_ != before) ++writeProgress_;
        if (outboxOffset_ < outbox_.front().size()) return true;  // the socket is full again
        outbox_.pop_front();
        outboxOffset_ = 0;
    }
    return true;
}

void MCPPeer::writeQueued() {
    bool finish = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (outbox_.empty()) return;
        if (flushOutbox()) {
            if (!outbox_.empty()) {
                poller_->arm(watch_, MCPPoller::kWritable);
                return;
            }
            finish = closing_ && !closeQueued_;  // the last writes before a close are out
            closeQueued_ = closeQueued_ || finish;
            if (!finish) return;
        }
    }
    if (finish)
        finishClosing();
    else
        abandonWrites();
}

void MCPPeer::armStallTimer() {
    if (stallTimerArmed_) return;
    stallTimerArmed_ = true;
    Queue::named("com.tonalith.mcp").after(kSendTimeout, [weak = weak_from_this(), seen = writeProgress_] {
        auto self = weak.lock();
        if (!self) return;
        self->lane_->async([self, seen] { self->checkStalledWrites(seen); });
    });
}

void MCPPeer::checkStalledWrites(uint64_t progressSeen) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stallTimerArmed_ = false;
        if (outbox_.empty() || closeQueued_) return;
        if (writeProgress_ != progressSeen) {
            armStallTimer();  // it moved: the client reads, however slowly
            return;
        }
    }
    abandonWrites();
}

void MCPPeer::abandonWrites() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        outbox_.clear();
        outboxOffset_ = 0;
        closing_ = true;
        if (closeQueued_) return;
        closeQueued_ = true;
    }
    lane_->async([self = shared_from_this()] { self->finishClosing(); });
}

// ---- closing ----

void MCPPeer::close() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closing_) return;
        closing_ = true;
        if (!outbox_.empty()) return;  // closes once the outbox is out, or abandoned
        closeQueued_ = true;
    }
    lane_->async([self = shared_from_this()] { self->finishClosing(); });
}

void MCPPeer::finishClosing() {
    if (socketClosed_ || lingering_) return;
    waiting_ = nullptr;
    reading_ = false;
    // Send our FIN after the last reply and take in what the client still sends, so the close
    // does not turn into a reset that could throw away a reply the client has not read yet.
    ::shutdown(fd_, SHUT_WR);
    if (discardInput() || !watch_ || !poller_->arm(watch_, MCPPoller::kReadable)) {
        closeSocket();
        return;
    }
    lingering_ = true;
    Queue::named("com.tonalith.mcp").after(kLingerTime, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->lane_->async([self] { self->closeSocket(); });
    });
}

bool MCPPeer::discardInput() {
    thread_local std::array<char, kReadSize> scratch;
    for (;;) {
        const ssize_t n = ::recv(fd_, scratch.data(), scratch.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n <= 0) return true;
        lingered_ += static_cast<size_t>(n);
        if (lingered_ > kLingerBytes) return true;
    }
}

void MCPPeer::closeSocket() {
    if (socketClosed_) return;
    lingering_ = false;
    if (watch_) poller_->remove(watch_);
    ::close(fd_);
    socketClosed_ = true;
    if (onClose_) onClose_(*this);
    onClose_ = nullptr;
}

}  // namespace tl
