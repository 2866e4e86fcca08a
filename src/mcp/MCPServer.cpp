#include "mcp/MCPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mcp/MCPEventStream.h"
#include "mcp/MCPPeer.h"
#include "mcp/MCPPoller.h"
#include "mcp/MCPRouter.h"
#include "mcp/MCPToolExecutor.h"
#include "platform/LocalPeerOwner.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

namespace tl {
namespace {

constexpr int kListenBacklog = 64;
constexpr int kShortRetryAttempts = 15;
constexpr int kClientFreshSeconds = 900;

Queue& serverQueue() { return Queue::named("com.tonalith.mcp"); }

std::string errorText(int error) { return std::strerror(error); }

std::string fixedRefusal(const char* statusLine, const char* body) {
    std::string text = "HTTP/1.1 ";
    text += statusLine;
    text += "\r\nContent-Type: application/json\r\nContent-Length: ";
    text += std::to_string(std::strlen(body));
    text += "\r\nConnection: close\r\n\r\n";
    text += body;
    return text;
}

const std::string& otherAccountAnswer() {
    static const std::string* answer =
        new std::string(fixedRefusal("403 Forbidden", "{\"error\":\"Tonalith answers only the account it runs in\"}"));
    return *answer;
}

const std::string& busyAnswer() {
    static const std::string* answer =
        new std::string(fixedRefusal("503 Service Unavailable", "{\"error\":\"too many connections\"}"));
    return *answer;
}

constexpr const char* kOtherAccountLine = "refused a connection from another account on this Mac";
constexpr const char* kFullTableLine = "refused a connection: every connection is busy";

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

MCPServer& MCPServer::shared() {
    static auto* server = new std::shared_ptr<MCPServer>(make(Options{}));  // never destroyed
    return **server;
}

std::shared_ptr<MCPServer> MCPServer::make(Options options) {
    return std::shared_ptr<MCPServer>(new MCPServer(std::move(options)));
}

MCPServer::MCPServer(Options options)
    : options_(std::move(options)),
      poller_(MCPPoller::make()),
      eventStream_(MCPEventStream::make(options_.keepAliveInterval, options_.maxEventStreams)),
      executor_(std::make_shared<MCPToolExecutor>()),
      router_(std::make_unique<MCPRouter>(*this)),
      tools_(std::make_shared<const MCPToolList>()),
      budget_(options_.readBudgetBytes),
      strangerLog_(options_.refusalLogInterval),
      fullTableLog_(options_.refusalLogInterval) {
    RequestBudget::keepLargeBlocksOutOfTheHeaps();
}

MCPServer::~MCPServer() {
    // Work still queued for this server holds it weakly and finds it gone.
    serverQueue().sync([this] { stopOnQueue(); });
    poller_->shutDown();
}

// ---- starting and stopping ----

void MCPServer::start(MCPToolList tools, uint16_t port) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (isRunning_) return;
        if (tools_->empty() && !tools.empty()) tools_ = std::make_shared<const MCPToolList>(std::move(tools));
        isRunning_ = true;
        wantedPort_ = port;
    }
    serverQueue().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->listen();
    });
}

void MCPServer::stop() {
    serverQueue().sync([this] { stopOnQueue(); });
}

void MCPServer::stopOnQueue() {
    std::vector<std::shared_ptr<MCPPeer>> open;
    {
        std::lock_guard<std::mutex> guard(lock_);
        isRunning_ = false;
        port_ = 0;
        for (auto& [key, peer] : peers_) open.push_back(peer);
    }
    if (retry_) retry_->cancel();
    retry_.reset();
    if (listenWatch_) poller_->remove(listenWatch_);
    listenWatch_ = 0;
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    attempts_ = 0;
    for (const auto& peer : open) peer->close();
    eventStream_->clear();
}

bool MCPServer::isRunning() const {
    std::lock_guard<std::mutex> guard(lock_);
    return isRunning_;
}

uint16_t MCPServer::port() const {
    std::lock_guard<std::mutex> guard(lock_);
    return port_;
}

const MCPToolList& MCPServer::tools() const {
    std::lock_guard<std::mutex> guard(lock_);
    return *tools_;  // set once; the list itself never changes
}

std::shared_ptr<const MCPToolList> MCPServer::catalogue() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tools_;
}

void MCPServer::setUsageCounter(std::function<void(const std::string&)> counter) {
    executor_->setUsageCounter(std::move(counter));
}
void MCPServer::addPendingEditsLander(std::function<void()> lander) {
    executor_->addPendingEditsLander(std::move(lander));
}
void MCPServer::setInboxPrompt(std::function<std::optional<std::string>()> prompt) {
    executor_->setInboxPrompt(std::move(prompt));
}
void MCPServer::setStopAllAction(std::function<void()> action) { executor_->setStopAllAction(std::move(action)); }

void MCPServer::setInstructions(std::function<std::string()> instructions) {
    std::lock_guard<std::mutex> guard(lock_);
    instructions_ = std::move(instructions);
}

std::string MCPServer::instructions() const {
    std::function<std::string()> source;
    {
        std::lock_guard<std::mutex> guard(lock_);
        source = instructions_;
    }
    return source ? source() : std::string();
}

// ---- listening ----

void MCPServer::listen() {
    uint16_t wanted;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!isRunning_ || listenFd_ >= 0) return;
        wanted = wantedPort_;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log("MCP", "no socket: " + errorText(errno));
        scheduleListenRetry();
        return;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(wanted);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never another address
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, kListenBacklog) != 0) {
        const int error = errno;
        log("MCP", "cannot listen on 127.0.0.1:" + std::to_string(wanted) + ": " + errorText(error));
        ::close(fd);
        scheduleListenRetry();
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t bound = ntohs(address.sin_port);

    const uint64_t watch = poller_->add(fd, [weak = weak_from_this()](uint32_t) {
        serverQueue().async([weak] {
            if (auto self = weak.lock()) self->accept();
        });
    });
    if (!watch || !poller_->arm(watch)) {
        if (watch) poller_->remove(watch);
        log("MCP", "cannot listen on 127.0.0.1:" + std::to_string(wanted) + ": " + errorText(errno));
        ::close(fd);
        scheduleListenRetry();
        return;
    }
    listenFd_ = fd;
    listenWatch_ = watch;
    attempts_ = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        port_ = bound;
    }
    log("MCP", "serving on http://127.0.0.1:" + std::to_string(bound) + "/mcp");
}

void MCPServer::scheduleListenRetry() {
    ++attempts_;
    const auto delay = attempts_ <= kShortRetryAttempts ? options_.listenRetryShort : options_.listenRetryLong;
    retry_ = serverQueue().after(delay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->listen();
    });
}

// ---- accepting ----

void MCPServer::accept() {
    if (listenFd_ < 0) return;
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;  // nothing pending (or a passing failure: the next connection wakes us again)
        }
        uint16_t serverPort;
        std::vector<std::shared_ptr<MCPPeer>> open;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!isRunning_) {
                ::close(fd);
                continue;
            }
            serverPort = port_;
            open.reserve(peers_.size());
            for (const auto& [key, peer] : peers_) open.push_back(peer);
        }
        // The account is checked before anything else: a stranger never takes a slot.
        const auto* peerAddress = reinterpret_cast<const sockaddr_in*>(&address);
        if (address.ss_family != AF_INET || peerAddress->sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
            logRefusal(strangerLog_, kOtherAccountLine, {});
            refuseConnection(fd, otherAccountAnswer().c_str());
            continue;
        }
        const uint16_t peerPort = ntohs(peerAddress->sin_port);
        const int64_t owner = options_.peerOwner ? options_.peerOwner(peerPort, serverPort)
                                                 : localPeerUserID(peerPort, serverPort);
        if (owner != static_cast<int64_t>(::geteuid())) {
            logRefusal(strangerLog_, kOtherAccountLine,
                       "peer on port " + std::to_string(peerPort) + ": owner " + std::to_string(owner) +
                           " (-1 not found, -2 table unreadable)");
            refuseConnection(fd, otherAccountAnswer().c_str());
            continue;
        }
        // Connections already closing have given their slot back.
        open.erase(std::remove_if(open.begin(), open.end(), [](const auto& peer) { return peer->isClosing(); }),
                   open.end());
        if (open.size() >= options_.maxConnections) {
            if (auto idle = longestIdle(open)) {
                idle->close();
            } else {
                logRefusal(fullTableLog_, kFullTableLine, {});
                refuseConnection(fd, busyAnswer().c_str());
                continue;
            }
        }
        auto peer = MCPPeer::make(fd, peerPort, poller_, [weak = weak_from_this()](MCPPeer& closed) {
            if (auto self = weak.lock()) self->peerClosed(closed);
        });
        {
            std::lock_guard<std::mutex> guard(lock_);
            peers_[peer.get()] = peer;
        }
        watchIdle(peer, peer->lastActivity() + options_.headTimeout);
        startReading(peer);
    }
    if (listenWatch_) poller_->arm(listenWatch_);
}

std::shared_ptr<MCPPeer> MCPServer::longestIdle(const std::vector<std::shared_ptr<MCPPeer>>& open) const {
    std::shared_ptr<MCPPeer> idle;
    for (const auto& peer : open) {
        if (peer->isBusy()) continue;
        if (!idle || peer->lastActivity() < idle->lastActivity()) idle = peer;
    }
    return idle;
}

void MCPServer::logRefusal(RefusalLogLimiter& limiter, const std::string& what, const std::string& detail) {
    switch (limiter.refuse(std::chrono::steady_clock::now())) {
        case RefusalLogLimiter::Decision::log:
            if (!detail.empty()) log("MCP", detail);
            log("MCP", what);
            return;
        case RefusalLogLimiter::Decision::countAndScheduleSummary: {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(limiter.summaryDue() -
                                                                                    std::chrono::steady_clock::now());
            serverQueue().after(std::max(wait, std::chrono::milliseconds(0)), [weak = weak_from_this(), &limiter, what] {
                auto self = weak.lock();
                if (!self) return;  // the limiter went with its server
                if (auto line = limiter.summary(what)) log("MCP", *line);
            });
            return;
        }
        case RefusalLogLimiter::Decision::count:
            return;
    }
}

void MCPServer::refuseConnection(int fd, const char* answer) {
    char discard[65536];
    while (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
    // In one piece and without waiting: the server queue never waits for a stranger.
    const size_t length = std::strlen(answer);
    while (::send(fd, answer, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

// ---- reading requests ----

void MCPServer::startReading(const std::shared_ptr<MCPPeer>& peer) {
    peer->lane().async([weak = weak_from_this(), peer] {
        peer->receive([weak, peer](std::optional<std::string> bytes, bool closed) {
            if (auto self = weak.lock())
                self->readRequest(std::move(bytes), closed, peer);
            else
                peer->close();
        });
    });
}

void MCPServer::readRequest(std::optional<std::string> bytes, bool closed, const std::shared_ptr<MCPPeer>& peer) {
    if (bytes) {
        if (peer->buffer.empty() && peer->buffer.capacity() < bytes->size())
            peer->buffer = std::move(*bytes);
        else
            peer->buffer += *bytes;
    }
    for (;;) {
        HTTPParseResult result = takeHTTPRequest(peer->buffer);
        if (auto* complete = std::get_if<HTTPParseResult::Complete>(&result.outcome)) {
            const bool large = peer->reservedBytes > 0;
            peer->readingBody = false;
            peer->touch();
            router_->route(std::move(complete->request), peer);
            // Held until the body has been decoded and let go: decoding needs as much again.
            releaseReservation(*peer);
            if (large) RequestBudget::returnFreedMemory();
            continue;
        }
        if (auto* failure = std::get_if<HTTPParseResult::Failure>(&result.outcome)) {
            const std::string body = refusalBody(failure->reason);
            writeHTTPResponse(*peer, failure->statusLine, &body, "application/json");
            peer->close();
            return;
        }
        const size_t requestBytes = std::get<HTTPParseResult::Incomplete>(result.outcome).requestBytes;
        if (requestBytes > 0) {
            // The head is in and the body is on its way: the partial-request timeout guards it now.
            peer->readingBody = true;
            if (!reserveForRequest(*peer, requestBytes)) {
                const auto now = std::chrono::steady_clock::now();
                if (!peer->budgetWaitSince) peer->budgetWaitSince = now;
                if (now - *peer->budgetWaitSince < options_.budgetWait) {
                    waitForBudget(peer);  // nothing more is read until then
                    return;
                }
                const std::string body = refusalBody("too many large requests at once");
                writeHTTPResponse(*peer, "503 Service Unavailable", &body, "application/json");
                peer->close();
                return;
            }
            peer->budgetWaitSince.reset();
        }
        break;
    }
    if (closed) {
        peer->close();
        return;
    }
    if (peer->buffer.empty()) {
        peer->partialSince.reset();
    } else if (!peer->partialSince) {
        const auto since = std::chrono::steady_clock::now();
        peer->partialSince = since;
        serverQueue().after(options_.partialRequestTimeout, [weak = weak_from_this(), weakPeer = std::weak_ptr(peer),
                                                             since] {
            auto self = weak.lock();
            auto target = weakPeer.lock();
            if (!self || !target) return;
            target->lane().async([weak, target, since] {
                if (auto server = weak.lock()) server->checkPartialRequest(target, since);
            });
        });
    }
    if (peer->buffer.size() > kMaxHTTPBodyBytes) {
        peer->close();
        return;
    }
    std::weak_ptr<MCPServer> weak = weak_from_this();
    peer->receive([weak, peer](std::optional<std::string> more, bool moreClosed) {
        if (auto self = weak.lock())
            self->readRequest(std::move(more), moreClosed, peer);
        else
            peer->close();
    });
}

void MCPServer::waitForBudget(const std::shared_ptr<MCPPeer>& peer) {
    // Either the next release or the end of the wait, whichever comes first, parses the buffer
    // again; a retry that finds the peer already reading is harmless.
    const auto retry = [weak = weak_from_this(), weakPeer = std::weak_ptr(peer)] {
        auto target = weakPeer.lock();
        if (!target) return;
        target->lane().async([weak, target] {
            auto self = weak.lock();
            if (!self || target->isClosing() || !target->budgetWaitSince) return;
            self->readRequest(std::string(), false, target);
        });
    };
    budget_.waitForRoom(retry);
    const auto waited = std::chrono::steady_clock::now() - *peer->budgetWaitSince;
    serverQueue().after(
        std::chrono::duration_cast<std::chrono::milliseconds>(options_.budgetWait - waited) + std::chrono::milliseconds(1),
        retry);
}

bool MCPServer::reserveForRequest(MCPPeer& peer, size_t requestBytes) {
    if (requestBytes <= RequestBudget::kUnchargedBytes || peer.reservedBytes > 0) return true;
    if (!budget_.tryReserve(requestBytes)) return false;
    peer.reservedBytes = requestBytes;
    peer.buffer.reserve(requestBytes);  // one allocation of the right size, not a doubling series
    return true;
}

void MCPServer::releaseReservation(MCPPeer& peer) {
    if (peer.reservedBytes == 0) return;
    budget_.release(peer.reservedBytes);
    peer.reservedBytes = 0;
}

void MCPServer::checkPartialRequest(const std::shared_ptr<MCPPeer>& peer, std::chrono::steady_clock::time_point since) {
    if (peer->partialSince == since) peer->close();
}

void MCPServer::watchIdle(const std::shared_ptr<MCPPeer>& peer, std::chrono::steady_clock::time_point due) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    serverQueue().after(std::max(wait, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1),
                        [weak = weak_from_this(), weakPeer = std::weak_ptr(peer)] {
                            auto self = weak.lock();
                            auto target = weakPeer.lock();
                            if (!self || !target || target->isClosing()) return;
                            target->lane().async([weak, target] {
                                if (auto server = weak.lock()) server->checkIdle(target);
                            });
                        });
}

void MCPServer::checkIdle(const std::shared_ptr<MCPPeer>& peer) {
    if (peer->isClosing()) return;
    const auto now = std::chrono::steady_clock::now();
    if (peer->isBusy()) {
        watchIdle(peer, now + options_.headTimeout);
        return;
    }
    const auto due = peer->lastActivity() + options_.headTimeout;
    if (now >= due) {
        peer->close();  // no answer: a client that says nothing is owed none
        return;
    }
    watchIdle(peer, due);
}

void MCPServer::peerClosed(MCPPeer& peer) {
    std::shared_ptr<MCPPeer> removed;  // released after the lock
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = peers_.find(&peer);
        if (found != peers_.end()) {
            removed = std::move(found->second);
            peers_.erase(found);
        }
    }
    releaseReservation(peer);  // on the peer's lane, where closing ends
    eventStream_->remove(peer);
}

void MCPServer::writeHTTPResponse(MCPPeer& peer, std::string_view statusLine, const std::string* body,
                                  std::string_view contentType, const HTTPHeaderList& headers) {
    peer.send(responseBytes(statusLine, body, contentType, headers));
}

// ---- client names ----

void MCPServer::markClientOnMain(const std::string& name) {
    onMain([weak = weak_from_this(), name] {
        if (auto self = weak.lock()) self->markClient(name);
    });
}

void MCPServer::markClient(const std::string& name) {
    lastClient_ = SeenClient{name, now()};
    postNotificationOnMain("Tonalith.mcpClientConnected");
}

std::optional<std::string> MCPServer::clientDisplayName() const {
    if (!lastClient_) return std::nullopt;
    if (now() - lastClient_->at >= std::chrono::seconds(kClientFreshSeconds)) return std::nullopt;
    const std::string name = lowered(lastClient_->name);
    for (const char* desktop : {"claude-ai", "claude desktop", "claude for desktop"}) {
        if (name.find(desktop) != std::string::npos) return "Claude Desktop";
    }
    for (const char* code : {"claude-code", "claude code"}) {
        if (name.find(code) != std::string::npos) return "Claude Code";
    }
    return lastClient_->name;
}

// ---- tracing ----

bool MCPServer::traceEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("TONALITH_MCP_TRACE");
        return value && std::string_view(value) == "1";
    }();
    return enabled;
}

void MCPServer::trace(std::string_view tool, std::string_view stage) {
    if (!traceEnabled()) return;
    std::string line(tool);
    line += ": ";
    line += stage;
    log("MCP", line);
}

}  // namespace tl
