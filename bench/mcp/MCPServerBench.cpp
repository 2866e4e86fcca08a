// The MCP endpoint under load over loopback, in three parts.
//
// Beside a yardstick: when nginx and wrk are installed (scripts/setup's benchmark line), nginx is
// started on a free loopback port with a temporary configuration that answers POST /mcp with the
// very bytes of the endpoint's tools/list reply, and wrk drives each server in turn with the same
// request over 16 keep-alive connections for 4 s; twice, for a catalogue of 200 tools (a 44 KB
// reply) and one of 20 (about 4 KB). Printed for each server: requests per second, its CPU time
// per request (this process's for the endpoint, the nginx processes' for nginx) and the most
// threads it ran; then the endpoint's rate as a share of nginx's. By hand the same comparison is
// wrk -t4 -c16 -d4s -s post.lua http://127.0.0.1:PORT/mcp against each, post.lua setting
// wrk.method = "POST", the Content-Type header and the body.
//
// Round trips: 16 clients of this process, each on one keep-alive connection, send requests back
// to back; requests per second over all clients and the 50th and 99th percentile of one round
// trip, for tools/list of the 200 tools and for tools/call of a tool that answers at once (the
// whole call path: handler queue, history mark and record, activity event, reply).
//
// The account check's cost per accepted connection.
//
// Memory: the endpoint's resident size through one 64 MiB request and then eight parallel 32 MiB
// ones, sent from a child process.
//
// A timing main of its own: the main thread keeps running the main queue, as the program's does.
#include <arpa/inet.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/AgentHistory.h"
#include "mcp/MCPServer.h"
#include "platform/LocalPeerOwner.h"
#include "platform/ChildProcess.h"
#include "platform/Queue.h"

extern char** environ;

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

// ---- memory under large requests ----

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    }
    return 0;
}

// One ping padded to `bytes` of body, sent and answered on a connection of its own; the status
// code of the answer, 0 when there was none.
int largePing(uint16_t port, size_t bytes) {
    const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    const std::string tail = "\"}}";
    const size_t pad = bytes - head.size() - tail.size();
    const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(bytes) +
                                "\r\n\r\n" + head + std::string(pad, 'x') + tail;
    const int fd = connectTo(port);
    if (fd < 0) return 0;
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    close(fd);
    return n > 12 ? std::atoi(buffer + 9) : 0;
}

// One 64 MiB request, then eight of 32 MiB at once, sent from a child process so that only the
// endpoint's memory shows in this process's figures.
void measureLargeRequests(uint16_t port) {
    const double before = statusMiB("VmRSS");
    const pid_t child = fork();
    if (child == 0) {
        int statuses[9] = {};
        statuses[0] = largePing(port, 64u << 20);
        std::vector<std::thread> senders;
        for (int i = 0; i < 8; ++i) senders.emplace_back([&, i] { statuses[i + 1] = largePing(port, 32u << 20); });
        for (auto& sender : senders) sender.join();
        int answered = 0;
        for (int status : statuses) answered += status == 200;
        _exit(statuses[0] == 200 ? answered - 1 : 100);
    }
    // The main queue keeps running for the endpoint's hops to the main thread.
    int status = 0;
    tl::runMainQueueUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(120));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::printf("\nlarge requests (one of 64 MiB, then 8 of 32 MiB at once)\n");
    if (code == 100 || code < 0) {
        std::printf("the 64 MiB request was not answered 200\n");
        return;
    }
    std::printf("resident before %.0f MiB, peak %.0f MiB, one second after %.0f MiB; %d of 8 answered 200\n", before,
                statusMiB("VmHWM"), statusMiB("VmRSS"), code);
}

// ---- beside nginx, driven by wrk ----

uint16_t freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The fields of /proc/PID/stat from the third (the state) on: the name before them may hold spaces
// and parentheses, so they start after its last ')'. Empty when the process is gone.
std::istringstream statFieldsFromState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return std::istringstream(close == std::string::npos || close + 2 > text.size() ? std::string() : text.substr(close + 2));
}

// utime + stime of one process (all its threads), in seconds.
double processCpuSeconds(pid_t pid) {
    std::istringstream fields = statFieldsFromState(pid);
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t parentOf(pid_t pid) {
    std::istringstream fields = statFieldsFromState(pid);
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// A process and its children (nginx's master and workers).
std::vector<pid_t> familyOf(pid_t root) {
    std::vector<pid_t> family{root};
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid > 0 && parentOf(pid) == root) family.push_back(pid);
        }
        closedir(proc);
    }
    return family;
}

size_t threadsOf(pid_t pid) {
    size_t count = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        (void)entry;
        ++count;
    }
    return count;
}

struct ServerFigures {
    double perSecond = 0;
    double cpuMicrosPerRequest = 0;
    size_t threads = 0;
};

// wrk over 16 connections for 4 seconds; the CPU is read from the server's processes around it.
std::optional<ServerFigures> drive(const std::string& wrk, const std::string& script, uint16_t port,
                                   const std::vector<pid_t>& serverProcesses) {
    const auto cpu = [&] {
        double seconds = 0;
        for (const pid_t pid : serverProcesses) seconds += processCpuSeconds(pid);
        return seconds;
    };
    const double before = cpu();
    // The main queue keeps running for the endpoint's hops to the main thread.
    std::atomic<bool> done{false};
    tl::ProcessResult result;
    std::thread runner([&] {
        result = tl::runProcess({wrk, "-t4", "-c16", "-d4s", "-s", script,
                                 "http://127.0.0.1:" + std::to_string(port) + "/mcp"},
                                {std::chrono::milliseconds(30000)});
        done = true;
    });
    size_t threads = 0;
    tl::runMainQueueUntil(
        [&] {
            for (const pid_t pid : serverProcesses) threads = std::max(threads, threadsOf(pid));
            return done.load();
        },
        std::chrono::seconds(60));
    runner.join();
    const double spent = cpu() - before;
    const size_t at = result.output.find("Requests/sec:");
    if (at == std::string::npos) {
        std::fprintf(stderr, "wrk gave no rate: %s%s\n", result.output.c_str(), result.errorOutput.c_str());
        return std::nullopt;
    }
    ServerFigures figures;
    figures.perSecond = std::stod(result.output.substr(at + 13));
    const double requests = figures.perSecond * 4;
    figures.cpuMicrosPerRequest = requests > 0 ? spent * 1e6 / requests : 0;
    size_t total = 0;
    for (const pid_t pid : serverProcesses) total += threadsOf(pid);
    figures.threads = std::max(threads, total);
    return figures;
}

void compareWithNginx(uint16_t port, const std::string& body, const std::string& reply) {
    const auto nginx = tl::findProgram("nginx");
    const auto nginxPath = nginx ? nginx : std::optional<std::string>("/usr/sbin/nginx");
    const auto wrk = tl::findProgram("wrk");
    if (!wrk || !std::filesystem::exists(*nginxPath)) {
        std::printf("\nnginx or wrk is not installed: no side-by-side figures (scripts/setup installs both)\n");
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("tonalith-mcp-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "logs");
    const std::string script = (folder / "post.lua").string();
    {
        std::ofstream lua(script);
        lua << "wrk.method = \"POST\"\nwrk.headers[\"Content-Type\"] = \"application/json\"\nwrk.body = [==[" << body
            << "]==]\n";
        std::ofstream(folder / "reply.json") << reply;
    }
    const uint16_t nginxPort = freeLoopbackPort();
    {
        std::ofstream conf(folder / "nginx.conf");
        conf << "daemon off;\nworker_processes auto;\npid " << (folder / "nginx.pid").string() << ";\nerror_log "
             << (folder / "logs/error.log").string() << ";\nevents { worker_connections 1024; }\n"
             << "http {\n  access_log off;\n"
             << "  client_body_temp_path " << (folder / "body").string() << ";\n"
             << "  proxy_temp_path " << (folder / "proxy").string() << ";\n"
             << "  fastcgi_temp_path " << (folder / "fastcgi").string() << ";\n"
             << "  uwsgi_temp_path " << (folder / "uwsgi").string() << ";\n"
             << "  scgi_temp_path " << (folder / "scgi").string() << ";\n"
             << "  server {\n    listen 127.0.0.1:" << nginxPort << ";\n"
             // A static file answers only GET; the 405 of a POST is turned into the file.
             << "    location = /mcp { default_type application/json; alias " << (folder / "reply.json").string()
             << "; error_page 405 =200 $uri; }\n  }\n}\n";
    }
    const std::string confPath = (folder / "nginx.conf").string();
    const std::string errorLog = (folder / "logs/error.log").string();
    const std::string prefix = folder.string() + "/";
    std::vector<char*> argv = {const_cast<char*>(nginxPath->c_str()), const_cast<char*>("-p"),
                               const_cast<char*>(prefix.c_str()), const_cast<char*>("-e"),
                               const_cast<char*>(errorLog.c_str()), const_cast<char*>("-c"),
                               const_cast<char*>(confPath.c_str()), nullptr};
    pid_t master = 0;
    if (posix_spawn(&master, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::printf("\nnginx could not be started\n");
        return;
    }
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int fd = connectTo(nginxPort);
        up = fd >= 0;
        if (fd >= 0) close(fd);
    }
    if (up) {
        const auto ours = drive(*wrk, script, port, {getpid()});
        const auto theirs = drive(*wrk, script, nginxPort, familyOf(master));
        std::printf("\nbeside nginx: tools/list reply of %zu bytes, wrk -t4 -c16 -d4s\n", reply.size());
        std::printf("%-24s %12s %14s %9s\n", "server", "requests/s", "CPU us/req", "threads");
        if (ours)
            std::printf("%-24s %12.0f %14.1f %9zu\n", "Tonalith endpoint", ours->perSecond, ours->cpuMicrosPerRequest,
                        ours->threads);
        if (theirs)
            std::printf("%-24s %12.0f %14.1f %9zu\n", "nginx (static reply)", theirs->perSecond,
                        theirs->cpuMicrosPerRequest, theirs->threads);
        if (ours && theirs && theirs->perSecond > 0)
            std::printf("endpoint / nginx: %.2fx\n", ours->perSecond / theirs->perSecond);
    } else {
        std::printf("\nnginx did not start listening; see %s\n", errorLog.c_str());
    }
    kill(master, SIGTERM);
    int status = 0;
    waitpid(master, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// What the account check costs each accepted connection: one sock_diag lookup of the client's
// socket, timed over many lookups of one real connection.
void measurePeerCheck(uint16_t port) {
    const int fd = connectTo(port);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    const uint16_t peerPort = ntohs(local.sin_port);
    constexpr int kLookups = 5000;
    bool right = true;
    const auto start = Clock::now();
    for (int i = 0; i < kLookups; ++i) right = right && tl::localPeerUserID(peerPort, port) == getuid();
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kLookups;
    close(fd);
    std::printf("\naccount check of a connection (sock_diag): %.1f us%s\n", micros,
                right ? "" : " (answered another account!)");
}

// `count` ordinary tools and the trivial one.
tl::MCPToolList catalogue(int count) {
    tl::MCPToolList tools;
    for (int i = 0; i < count; ++i) {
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
    return tools;
}

std::shared_ptr<tl::MCPServer> startServer(int tools) {
    tl::MCPServer::Options options;
    options.maxConnections = 64;
    auto server = tl::MCPServer::make(options);
    server->start(catalogue(tools), 0);
    while (server->port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server;
}

// The whole tools/list reply body of the server on `port`.
std::string listReply(uint16_t port, const std::string& listBody) {
    const int fd = connectTo(port);
    const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(listBody.size()) + "\r\n\r\n" + listBody;
    std::string pending;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    while (pending.find("\r\n\r\n") == std::string::npos ||
           pending.size() < pending.find("\r\n\r\n") + 4 +
                                std::stoul(pending.substr(pending.find("Content-Length: ") + 16))) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return pending.substr(pending.find("\r\n\r\n") + 4);
}

}  // namespace

int main() {
    auto server = startServer(199);

    const struct {
        const char* name;
        std::string body;
    } loads[] = {
        {"tools/list (200 tools)", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"},
        {"tools/call trivial", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"trivial","arguments":{}}})"},
    };
    // The very reply tools/list gives, body and all, for nginx to serve: the 200-tool catalogue,
    // then one of 20 tools, whose reply is about 4 KB.
    const std::string listBody = loads[0].body;
    compareWithNginx(server->port(), listBody, listReply(server->port(), listBody));
    {
        auto small = startServer(19);
        compareWithNginx(small->port(), listBody, listReply(small->port(), listBody));
        small->stop();
    }

    std::printf("\n%-24s %12s %10s %10s %9s\n", "load (16 clients)", "requests/s", "p50 us", "p99 us", "failures");
    for (const auto& one : loads) {
        const Figures figures = load(server->port(), one.body);
        std::printf("%-24s %12.0f %10.1f %10.1f %9zu\n", one.name, figures.perSecond, figures.p50Micros,
                    figures.p99Micros, figures.failures);
    }
    measurePeerCheck(server->port());
    measureLargeRequests(server->port());
    server->stop();
    tl::AgentHistory::shared().flush(10);
    return 0;
}
