#include "mcp/StdioBridgeHttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

namespace tl {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = LoopbackPostResult::Kind;

constexpr size_t kMaxHeaderBytes = 64 * 1024;

class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits for `events` until the deadline; false on time-out or a poll failure.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool isConnectionRefusal(int error) {
    return error == ECONNREFUSED || error == ENETUNREACH || error == EHOSTUNREACH || error == EADDRNOTAVAIL;
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Reads what the peer sends into `buffer`; false when the connection ended, failed or timed out.
// `closed` tells an orderly end from a failure.
bool readMore(int fd, std::string& buffer, Clock::time_point deadline, bool& closed) {
    closed = false;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            buffer.append(chunk, static_cast<size_t>(got));
            return true;
        }
        if (got == 0) {
            closed = true;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!waitFor(fd, POLLIN, deadline)) return false;
    }
}

struct Head {
    int status = 0;
    std::optional<size_t> contentLength;
    bool chunked = false;
    size_t bodyStart = 0;
};

// Parses the status line and headers ending before `end` ("\r\n\r\n" at `end`).
std::optional<Head> parseHead(std::string_view text, size_t end) {
    Head head;
    head.bodyStart = end + 4;
    std::string_view lines = text.substr(0, end);
    size_t lineEnd = lines.find("\r\n");
    const std::string_view statusLine = lines.substr(0, lineEnd);
    if (statusLine.substr(0, 5) != "HTTP/") return std::nullopt;
    const size_t space = statusLine.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view code = statusLine.substr(space + 1, 3);
    if (std::from_chars(code.data(), code.data() + code.size(), head.status).ec != std::errc()) return std::nullopt;
    while (lineEnd != std::string_view::npos) {
        lines.remove_prefix(lineEnd + 2);
        lineEnd = lines.find("\r\n");
        const std::string_view line = lines.substr(0, lineEnd);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = lowercase(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            size_t length = 0;
            const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (error != std::errc() || stop != value.data() + value.size()) return std::nullopt;
            head.contentLength = length;
        } else if (name == "transfer-encoding") {
            head.chunked = lowercase(value).find("chunked") != std::string::npos;
        }
    }
    return head;
}

// Decodes a chunked body as its bytes arrive, resuming where the previous call stopped, so a large
// body is walked once.
class ChunkDecoder {
public:
    // True once the last chunk and the trailer have arrived; `malformed` when the framing is broken.
    bool advance(std::string_view data, bool& malformed) {
        for (;;) {
            if (phase_ == Phase::sizeLine || phase_ == Phase::trailer) {
                const size_t lineEnd = data.find("\r\n", at_);
                if (lineEnd == std::string_view::npos) return false;
                if (phase_ == Phase::trailer) {
                    if (lineEnd == at_) return true;
                    at_ = lineEnd + 2;
                    continue;
                }
                std::string_view sizeText = data.substr(at_, lineEnd - at_);
                sizeText = trimmed(sizeText.substr(0, sizeText.find(';')));
                size_t size = 0;
                const auto [stop, error] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
                if (sizeText.empty() || error != std::errc() || stop != sizeText.data() + sizeText.size()) {
                    malformed = true;
                    return false;
                }
                at_ = lineEnd + 2;
                remaining_ = size;
                phase_ = size == 0 ? Phase::trailer : Phase::chunkData;
                continue;
            }
            if (data.size() - at_ < remaining_ || data.size() - at_ - remaining_ < 2) return false;
            body_.append(data.substr(at_, remaining_));
            at_ += remaining_;
            if (data.substr(at_, 2) != "\r\n") {
                malformed = true;
                return false;
            }
            at_ += 2;
            phase_ = Phase::sizeLine;
        }
    }
    std::string takeBody() { return std::move(body_); }

private:
    enum class Phase { sizeLine, chunkData, trailer };
    Phase phase_ = Phase::sizeLine;
    size_t at_ = 0;
    size_t remaining_ = 0;
    std::string body_;
};

bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

LoopbackPostResult postToLoopback(uint16_t port, const std::string& path, const std::string& body,
                                  std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    LoopbackPostResult result;
    Socket socket;
    if (socket.fd() < 0) return result;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (isConnectionRefusal(errno)) {
            result.kind = Kind::notConnected;
            return result;
        }
        if (errno != EINPROGRESS && errno != EINTR) return result;
        if (!waitFor(socket.fd(), POLLOUT, deadline)) return result;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return result;
        if (error != 0) {
            if (isConnectionRefusal(error)) result.kind = Kind::notConnected;
            return result;
        }
    }

    std::string request = "POST " + path + " HTTP/1.1\r\n";
    request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    request += "Content-Type: application/json\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request += body;
    if (!sendAll(socket.fd(), request, deadline)) return result;

    std::string received;
    std::optional<Head> head;
    ChunkDecoder chunks;
    bool closed = false;
    for (;;) {
        if (!head) {
            const size_t end = received.find("\r\n\r\n");
            if (end != std::string::npos) {
                head = parseHead(received, end);
                if (!head) return result;
                // An interim answer (100 Continue and the like) precedes the real one.
                if (head->status >= 100 && head->status < 200) {
                    received.erase(0, head->bodyStart);
                    head.reset();
                    continue;
                }
            } else if (received.size() > kMaxHeaderBytes) {
                return result;
            }
        }
        if (head) {
            const std::string_view rest = std::string_view(received).substr(head->bodyStart);
            const bool bodiless = head->status == 204 || head->status == 304;
            if (bodiless || (!head->chunked && head->contentLength && rest.size() >= *head->contentLength)) {
                result.kind = Kind::answered;
                result.status = head->status;
                if (!bodiless) result.body = std::string(rest.substr(0, *head->contentLength));
                return result;
            }
            if (head->chunked) {
                bool malformed = false;
                if (chunks.advance(rest, malformed)) {
                    result.kind = Kind::answered;
                    result.status = head->status;
                    result.body = chunks.takeBody();
                    return result;
                }
                if (malformed) return result;
            }
        }
        if (!readMore(socket.fd(), received, deadline, closed)) break;
    }
    // The peer ended the connection: only a body delimited by the end of the connection is whole.
    if (closed && head && !head->chunked && !head->contentLength) {
        result.kind = Kind::answered;
        result.status = head->status;
        result.body = received.substr(head->bodyStart);
    }
    return result;
}

}  // namespace tl
