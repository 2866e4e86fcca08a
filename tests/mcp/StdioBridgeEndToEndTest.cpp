// The real `tonalith --mcp-bridge` in a child process against the real endpoint started in this
// test: an agent's session passes through it, and the cache it leaves answers the next session
// while the endpoint is down.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "mcp/AgentHistory.h"
#include "mcp/MCPServer.h"
#include "platform/ChildProcess.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The program built beside this test executable (build/tests/ and build/src/app/).
std::optional<std::filesystem::path> builtProgram() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const auto program = self.parent_path().parent_path() / "src" / "app" / "tonalith";
    if (!std::filesystem::exists(program, error)) return std::nullopt;
    return program;
}

std::string rpc(const json& id, const std::string& method, json params = nullptr) {
    json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = params;
    return message.dump() + "\n";
}

// Runs the bridge over these input lines to its end, keeping this thread's main queue going for
// the endpoint's hops to the main thread meanwhile.
ProcessResult runBridge(const std::filesystem::path& program, uint16_t port, const std::string& input) {
    ProcessOptions options;
    options.input = input;
    options.timeout = 60s;
    options.extraEnvironment = {"TONALITH_TEST_HOOKS=1", "TONALITH_MCP_PORT=" + std::to_string(port)};
    ProcessResult result;
    std::atomic<bool> done{false};
    std::thread child([&] {
        result = runProcess({program.string(), "--mcp-bridge"}, options);
        done = true;
    });
    runMainQueueUntil([&] { return done.load(); }, 70s);
    child.join();
    return result;
}

std::map<json, json> repliesById(const std::string& output) {
    std::map<json, json> replies;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const json reply = json::parse(line, nullptr, false);
        if (reply.is_object() && reply.contains("id")) replies[reply["id"]] = reply;
    }
    return replies;
}

TEST(StdioBridgeEndToEnd, AnAgentSessionPassesThroughAndItsCacheServesTheNext) {
    const auto program = builtProgram();
    if (!program) GTEST_SKIP() << "the tonalith executable is not built beside the tests";

    MCPTool echo;
    echo.name = "echo";
    echo.description = "echoes its arguments";
    echo.inputSchema = emptyObjectSchema();
    echo.handler = [](const MCPArguments& arguments) { return arguments.dump(); };
    auto server = MCPServer::make({});
    server->start({echo}, 0);
    ASSERT_TRUE(runMainQueueUntil([&] { return server->port() != 0; }, 5s));
    const uint16_t port = server->port();

    const std::string session = rpc(1, "initialize", {{"protocolVersion", "2025-03-26"}, {"clientInfo", {{"name", "agent"}}}}) +
                                R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" +
                                rpc(2, "tools/list") +
                                rpc(3, "tools/call", {{"name", "echo"}, {"arguments", {{"word", "hello"}}}});
    const ProcessResult first = runBridge(*program, port, session);
    ASSERT_TRUE(first.started);
    EXPECT_EQ(first.exitCode, 0) << first.errorOutput;
    auto replies = repliesById(first.output);
    ASSERT_EQ(replies.size(), 3u) << first.output;
    EXPECT_EQ(replies[1]["result"]["protocolVersion"], "2025-03-26");
    EXPECT_EQ(replies[1]["result"]["serverInfo"]["name"], "Tonalith");
    EXPECT_EQ(replies[2]["result"]["tools"][0]["name"], "echo");
    EXPECT_EQ(replies[3]["result"]["content"][0]["text"], R"({"word":"hello"})");
    EXPECT_EQ(replies[3]["result"]["isError"], false);

    const auto cacheFile = test::testHome() / ".cache" / "Tonalith" / "mcp-bridge.json";
    ASSERT_TRUE(std::filesystem::exists(cacheFile)) << "without the cache the next run would start the program";
    const json cache = json::parse(test::readText(cacheFile));
    EXPECT_TRUE(cache["build"].is_string());
    EXPECT_EQ(cache["tools"]["tools"][0]["name"], "echo");

    // The endpoint goes away; what the cache holds is still answered, and nothing else is asked.
    server->stop();
    ASSERT_TRUE(runMainQueueUntil([&] { return server->port() == 0; }, 5s));
    const ProcessResult second =
        runBridge(*program, port, rpc("a", "initialize", {{"protocolVersion", "2024-11-05"}}) + rpc("b", "tools/list") + rpc("c", "ping"));
    EXPECT_EQ(second.exitCode, 0) << second.errorOutput;
    replies = repliesById(second.output);
    ASSERT_EQ(replies.size(), 3u) << second.output;
    EXPECT_EQ(replies["a"]["result"]["serverInfo"]["name"], "Tonalith");
    EXPECT_EQ(replies["b"]["result"]["tools"][0]["name"], "echo");
    EXPECT_EQ(replies["c"]["result"], json::object());

    server.reset();
    AgentHistory::shared().flush(5);
}

// A plain TCP listener that is not the program: it takes each connection and closes it unanswered.
class PlainListener {
public:
    PlainListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("the plain listener could not listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                pollfd entry{fd_, POLLIN, 0};
                if (::poll(&entry, 1, 20) <= 0) continue;
                const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) ::close(connection);
            }
        });
    }
    ~PlainListener() {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The processes whose environment holds this entry (the bridge passes its own on to what it starts).
std::vector<pid_t> processesWith(const std::string& entry) {
    std::vector<pid_t> found;
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream environ(process.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');) {
            if (variable == entry) found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

TEST(StdioBridgeEndToEnd, APortHeldByAnotherProgramIsAnsweredAndNothingIsLeftRunning) {
    const auto program = builtProgram();
    if (!program) GTEST_SKIP() << "the tonalith executable is not built beside the tests";
    PlainListener listener;
    test::TempFolder home;   // no bridge cache there: the bridge needs the program first
    const std::string mark = "TONALITH_BRIDGE_TEST_RUN=" + home.path().filename().string();

    ProcessOptions options;
    options.input = rpc(1, "initialize", {{"protocolVersion", "2025-03-26"}}) +
                    R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + rpc(2, "tools/list") +
                    rpc(3, "tools/call", {{"name", "history"}, {"arguments", json::object()}});
    options.timeout = 90s;
    options.extraEnvironment = {"TONALITH_TEST_HOOKS=1", "TONALITH_MCP_PORT=" + std::to_string(listener.port()),
                                "HOME=" + home.path().string(), "XDG_CACHE_HOME=" + (home.path() / ".cache").string(),
                                "XDG_CONFIG_HOME=" + (home.path() / ".config").string(),
                                "XDG_DATA_HOME=" + (home.path() / ".local/share").string(), mark};
    const ProcessResult result = runProcess({program->string(), "--mcp-bridge"}, options);

    const auto left = processesWith(mark);
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    EXPECT_TRUE(left.empty()) << "a copy of the program the bridge started is still running";

    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_NE(result.exitCode, 0);
    const auto replies = repliesById(result.output);
    ASSERT_EQ(replies.size(), 3u) << "stdout: " << result.output << "\nstderr: " << result.errorOutput;
    for (const auto& [id, reply] : replies) {
        SCOPED_TRACE(id.dump());
        EXPECT_EQ(reply["error"]["code"], -32000);
        EXPECT_NE(reply["error"]["message"].get<std::string>().find("port " + std::to_string(listener.port()) +
                                                                    " is held by another program"),
                  std::string::npos)
            << reply.dump();
    }
}

}  // namespace
}  // namespace tl
