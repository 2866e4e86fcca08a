// The real `tonalith --mcp-bridge` in a child process against the real endpoint started in this
// test: an agent's session passes through it, and the cache it leaves answers the next session
// while the endpoint is down.
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace tl
