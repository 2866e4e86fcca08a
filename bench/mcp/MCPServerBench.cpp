// Throughput and latency of the MCP endpoint over loopback: 16 clients, each on one keep-alive
// connection, send requests back to back for a few seconds; the figures are requests per second
// over all clients and the 50th and 99th percentile of one request's round trip. Two loads:
// tools/list of a catalogue of 200 tools, and tools/call of a tool that answers at once (the
// whole call path: handler queue, history mark and record, activity event, reply).
// A timing main of its own: the main thread keeps running the main queue, as the program's does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "mcp/AgentHistory.h"
#include "mcp/MCPServer.h"
#include "platform/Queue.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClients = 16;
constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kMeasure = std::chrono::seconds(4);

int connectTo(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Sends one request and reads its whole reply; false when the connection failed.
bool roundTrip(int fd, const std::string& request, std::string& pending) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    char buffer[65536];
    for (;;) {
        const size_t blank = pending.find("\r\n\r\n");
        if (blank != std::string::npos) {
            const size_t at = pending.find("Content-Length: ");
            if (at != std::string::npos && at < blank) {
                const size_t length = std::stoul(pending.substr(at + 16));
                if (pending.size() >= blank + 4 + length) {
                    pending.erase(0, blank + 4 + length);
                    return true;
                }
            }
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
    }
}

struct Figures {
    double perSecond = 0;
    double p50Micros = 0;
    double p99Micros = 0;
    size_t failures = 0;
};

Figures load(uint16_t port, const std::string& body) {
    const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<size_t> failures{0};
    std::atomic<int> finished{0};
    const auto start = Clock::now();
    const auto measureFrom = start + kWarmUp;
    const auto end = measureFrom + kMeasure;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            const int fd = connectTo(port);
            std::string pending;
            while (fd >= 0) {
                const auto sent = Clock::now();
                if (sent >= end) break;
                if (!roundTrip(fd, request, pending)) {
                    ++failures;
                    break;
                }
                if (sent >= measureFrom)
                    latencies[i].push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
            if (fd >= 0) close(fd);
            ++finished;
        });
    }
    tl::runMainQueueUntil([&] { return finished == kClients; }, std::chrono::seconds(60));
    for (auto& client : clients) client.join();
    tl::drainMainQueue();

    std::vector<double> all;
    for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
    std::sort(all.begin(), all.end());
    Figures figures;
    figures.failures = failures;
    if (all.empty()) return figures;
    figures.perSecond = static_cast<double>(all.size()) / std::chrono::duration<double>(kMeasure).count();
    figures.p50Micros = all[all.size() / 2];
    figures.p99Micros = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return figures;
}

}  // namespace

int main() {
    tl::MCPToolList tools;
    for (int i = 0; i < 199; ++i) {
        tl::MCPTool tool;
        tool.name = "tool_" + std::to_string(i);
        tool.description = "A tool of the benchmark catalogue with a description of ordinary length, as most have.";
        tool.inputSchema = {{"type", "object"},
                            {"properties", {{"path", {{"type", "string"}}}, {"limit", {{"type", "integer"}}}}}};
        tool.handler = [](const tl::MCPArguments&) { return std::string("{}"); };
        tools.push_back(std::move(tool));
    }
    tl::MCPTool trivial;
    trivial.name = "trivial";
    trivial.inputSchema = tl::emptyObjectSchema();
    trivial.handler = [](const tl::MCPArguments&) { return std::string("ok"); };
    tools.push_back(trivial);

    tl::MCPServer::Options options;
    options.maxConnections = 64;
    auto server = tl::MCPServer::make(options);
    server->start(std::move(tools), 0);
    while (server->port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const struct {
        const char* name;
        std::string body;
    } loads[] = {
        {"tools/list (200 tools)", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"},
        {"tools/call trivial", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"trivial","arguments":{}}})"},
    };
    std::printf("%-24s %12s %10s %10s %9s\n", "load (16 clients)", "requests/s", "p50 us", "p99 us", "failures");
    for (const auto& one : loads) {
        const Figures figures = load(server->port(), one.body);
        std::printf("%-24s %12.0f %10.1f %10.1f %9zu\n", one.name, figures.perSecond, figures.p50Micros,
                    figures.p99Micros, figures.failures);
    }
    server->stop();
    tl::AgentHistory::shared().flush(10);
    return 0;
}
