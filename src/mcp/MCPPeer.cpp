#include "mcp/MCPPeer.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

namespace tl {
namespace {

// Reading, parsing and routing never wait (tool calls run on the handler queue, writes that
// would wait go to the reply pool), so a few threads serve every connection.
ConcurrentQueue& peerPool() {
    static const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 2, 8);
    return ConcurrentQueue::named("com.tonalith.mcp.peers", threads);
}

// Writes to clients that do not read wait here, each for up to the send timeout.
ConcurrentQueue& replyPool() { return ConcurrentQueue::named("com.tonalith.mcp.reply", 64); }

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::shared_ptr<MCPPeer> MCPPeer::make(int fd, uint16_t remotePort, std::shared_ptr<MCPPoller> poller,
                                       std::function<void(MCPPeer&)> onClose) {
    return std::shared_ptr<MCPPeer>(new MCPPeer(fd, remotePort, std::move(poller), std::move(onClose)));
}

MCPPeer::MCPPeer(int fd, uint16_t remotePort, std::shared_ptr<MCPPoller> poller, std::function<void(MCPPeer&)> onClose)
    : fd_(fd),
      remotePort_(remotePort),
      poller_(std::move(poller)),
      lane_(SerialLane::make(peerPool())),
      writes_(SerialLane::make(replyPool())),
      onClose_(std::move(onClose)),
      lastActivity_(steadyNanoseconds()) {
    timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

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

void MCPPeer::receive(Completion completion) {
    if (isClosing()) return;
    waiting_ = std::move(completion);
    if (reading_) return;
    reading_ = true;
    if (!watch_) {
        // The watcher holds the lane and the peer weakly, never the peer itself.
        watch_ = poller_->add(fd_, [lane = lane_, weak = weak_from_this()] {
            lane->async([weak] {
                if (auto self = weak.lock()) self->readAvailable();
            });
        });
    }
    if (!watch_ || !poller_->arm(watch_)) {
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

void MCPPeer::send(std::string bytes) {
    touch();
    bool failed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closing_) return;
        if (queuedWrites_ == 0) {
            // Nothing is waiting ahead of these bytes: write them now, on this thread.
            size_t written = 0;
            failed = !writeWithoutWaiting(bytes, written);
            if (!failed && written == bytes.size()) return;
            if (!failed) bytes.erase(0, written);
        }
        if (!failed) ++queuedWrites_;
    }
    if (failed) {
        close();
        return;
    }
    writes_->async([self = shared_from_this(), bytes = std::move(bytes)] {
        self->writeNow(bytes);
        std::lock_guard<std::mutex> guard(self->lock_);
        --self->queuedWrites_;
    });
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

void MCPPeer::writeNow(const std::string& bytes) {
    if (shut_) return;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a failure, or the send timeout ran out
        written += static_cast<size_t>(n);
    }
    if (written < bytes.size()) {
        shut_ = true;
        close();
    }
}

void MCPPeer::close() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closing_) return;
        closing_ = true;
    }
    writes_->async([self = shared_from_this()] {
        self->shut_ = true;
        self->lane_->async([self] { self->finishClosing(); });
    });
}

void MCPPeer::finishClosing() {
    waiting_ = nullptr;
    reading_ = false;
    if (watch_) poller_->remove(watch_);
    watch_ = 0;
    // Send our FIN after the last reply and take in what the client already sent, so the close
    // does not turn into a reset that could throw away a reply the client has not read yet.
    ::shutdown(fd_, SHUT_WR);
    char discard[16384];
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    }
    ::close(fd_);
    socketClosed_ = true;
    if (onClose_) onClose_(*this);
    onClose_ = nullptr;
}

}  // namespace tl
