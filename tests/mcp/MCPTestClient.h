#pragma once
// A small HTTP/1.1 client over POSIX sockets for talking to the MCP endpoint on loopback, as an
// agent's application would. While it waits it runs the main queue, so the server's hops to the
// main thread go on during the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/Queue.h"

namespace tl::test {

struct HttpReply {
    std::string statusLine;  // "200 OK"
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

class MCPTestClient {
public:
    explicit MCPTestClient(uint16_t port) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~MCPTestClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    MCPTestClient(const MCPTestClient&) = delete;
    MCPTestClient& operator=(const MCPTestClient&) = delete;

    bool connected() const { return connected_; }
    uint16_t port() const { return port_; }

    bool send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

    // A POST of a JSON-RPC body with the headers an agent's application sends.
    std::string post(const std::string& body, const std::string& extraHeaders = "") const {
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
               "\r\nContent-Type: application/json\r\n" + extraHeaders + "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    std::string rpc(const std::string& method, const nlohmann::json& params, const nlohmann::json& id = 1,
                    const std::string& extraHeaders = "") const {
        nlohmann::json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        if (!params.is_null()) message["params"] = params;
        return post(message.dump(), extraHeaders);
    }

    // Sends and reads one reply.
    std::optional<HttpReply> exchange(const std::string& request,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (!send(request)) return std::nullopt;
        return readReply(timeout);
    }

    std::optional<HttpReply> readReply(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t blank = pending_.find("\r\n\r\n");
            if (blank != std::string::npos) {
                HttpReply reply;
                size_t lineEnd = pending_.find("\r\n");
                const std::string first = pending_.substr(0, lineEnd);
                reply.statusLine = first.size() > 9 ? first.substr(9) : first;
                size_t at = lineEnd + 2;
                while (at < blank) {
                    const size_t end = pending_.find("\r\n", at);
                    const std::string line = pending_.substr(at, end - at);
                    const size_t colon = line.find(':');
                    std::string name = line.substr(0, colon);
                    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    reply.headers[name] = line.substr(colon + 2);
                    at = end + 2;
                }
                const auto length = reply.headers.find("content-length");
                const size_t bodyLength = length == reply.headers.end() ? 0 : std::stoul(length->second);
                if (pending_.size() >= blank + 4 + bodyLength) {
                    reply.body = pending_.substr(blank + 4, bodyLength);
                    pending_.erase(0, blank + 4 + bodyLength);
                    return reply;
                }
            }
            if (!readMore(deadline)) return std::nullopt;
        }
    }

    // Bytes as they arrive until `count` bytes are in or the time is up (for event streams).
    std::string readBytes(size_t count, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pending_.size() < count && readMore(deadline)) {
        }
        std::string out = pending_.substr(0, count);
        pending_.erase(0, out.size());
        return out;
    }

    // Everything until the server closes; nothing when it stays open past the timeout.
    std::optional<std::string> readUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closed_) {
            if (!readMore(deadline) && !closed_) return std::nullopt;
        }
        std::string out = std::move(pending_);
        pending_.clear();
        return out;
    }

    bool isClosed() const { return closed_; }

private:
    bool readMore(std::chrono::steady_clock::time_point deadline) {
        while (std::chrono::steady_clock::now() < deadline) {
            tl::drainMainQueue();
            pollfd wanted{fd_, POLLIN, 0};
            if (::poll(&wanted, 1, 5) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                return false;
            }
            pending_.append(buffer, static_cast<size_t>(n));
            return true;
        }
        return false;
    }

    uint16_t port_;
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string pending_;
};

}  // namespace tl::test
