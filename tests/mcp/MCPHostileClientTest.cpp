// The endpoint probed as an attacker or a careless client would, through the real socket: each
// case does its worst, checks the refusal it earns, and then an ordinary client of the account
// must be served at once. Deadlines and intervals are shortened through the server's options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "MCPTestClient.h"
#include "mcp/AgentHistory.h"
#include "mcp/MCPServer.h"

using nlohmann::json;
using namespace std::chrono_literals;
using tl::test::MCPTestClient;

namespace {

using Clock = std::chrono::steady_clock;
using Clients = std::vector<std::unique_ptr<MCPTestClient>>;

// What a case may touch: its server's port and the account its peers appear to belong to.
struct Probe {
    uint16_t port = 0;
    std::atomic<int64_t>* owner = nullptr;
};

struct Case {
    const char* name;
    std::function<void(tl::MCPServer::Options&)> configure;
    std::function<void(Probe&)> attack;  // asserts the refusal; what it leaves open stays open
};

// A ping body padded to about `bytes`.
std::string paddedPing(size_t bytes) {
    return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" + std::string(bytes, 'x') + "\"}}";
}

// One tool whose listing is 64 KiB, so that replies can outgrow the socket buffers.
tl::MCPToolList bigCatalogue() {
    tl::MCPTool tool;
    tool.name = "big";
    tool.description = std::string(64 << 10, 'd');
    tool.inputSchema = tl::emptyObjectSchema();
    tool.handler = [](const tl::MCPArguments&) { return std::string("ok"); };
    return {tool};
}

// Opens n connections that send nothing and waits until the server has taken them in.
Clients idleConnections(uint16_t port, int n) {
    Clients clients;
    for (int i = 0; i < n; ++i) clients.push_back(std::make_unique<MCPTestClient>(port));
    std::this_thread::sleep_for(200ms);
    return clients;
}

const Case kCases[] = {
    {"idle connections fill the table: the longest idle gives way",
     [](auto& options) {
         options.maxConnections = 8;
         options.headTimeout = 60s;  // the deadline is not what admits the newcomer here
     },
     [](Probe& probe) {
         Clients idle = idleConnections(probe.port, 8);
         MCPTestClient newcomer(probe.port);
         const auto reply = newcomer.exchange(newcomer.rpc("ping", nullptr), 2s);
         ASSERT_TRUE(reply);
         EXPECT_EQ(reply->statusLine, "200 OK");
         EXPECT_EQ(idle.front()->readUntilClosed(2s), "") << "the oldest idle connection is closed, unanswered";
     }},
    {"a connection that never sends is closed at the head deadline",
     [](auto& options) { options.headTimeout = 300ms; },
     [](Probe& probe) {
         MCPTestClient silent(probe.port);
         const auto began = Clock::now();
         EXPECT_EQ(silent.readUntilClosed(3s), "");
         EXPECT_GE(Clock::now() - began, 250ms);
     }},
    {"a kept-alive connection idle after its reply is closed at the head deadline",
     [](auto& options) { options.headTimeout = 300ms; },
     [](Probe& probe) {
         MCPTestClient client(probe.port);
         ASSERT_TRUE(client.exchange(client.rpc("ping", nullptr)));
         EXPECT_EQ(client.readUntilClosed(3s), "");
     }},
    {"a head sent a byte at a time is closed at the head deadline, long before the request timeout",
     [](auto& options) { options.headTimeout = 300ms; },
     [](Probe& probe) {
         MCPTestClient slow(probe.port);
         const std::string request = slow.rpc("ping", nullptr);
         const auto began = Clock::now();
         for (size_t at = 0; at < request.size() && Clock::now() - began < 2s; ++at) {
             if (!slow.send(request.substr(at, 1))) break;
             std::this_thread::sleep_for(50ms);
         }
         EXPECT_EQ(slow.readUntilClosed(3s), "");
         EXPECT_LT(Clock::now() - began, 5s);
     }},
    {"a large body that finds no room in the shared budget in time is refused",
     [](auto& options) {
         options.readBudgetBytes = 3 << 20;
         options.budgetWait = 300ms;
     },
     [](Probe& probe) {
         MCPTestClient first(probe.port);
         const std::string firstRequest = first.post(paddedPing(2 << 20));
         const size_t half = firstRequest.size() / 2;
         ASSERT_TRUE(first.send(firstRequest.substr(0, half)));
         std::this_thread::sleep_for(200ms);  // its head is in: its bytes are held

         MCPTestClient second(probe.port);
         const auto refused = second.exchange(second.post(paddedPing(2 << 20)), 5s);
         ASSERT_TRUE(refused);
         EXPECT_EQ(refused->statusLine, "503 Service Unavailable");
         EXPECT_EQ(refused->body, R"({"error":"too many large requests at once"})");

         const auto served = first.exchange(firstRequest.substr(half), 5s);
         ASSERT_TRUE(served);
         EXPECT_EQ(served->json()["result"], json::object());

         // Given back: the next large request fits again.
         MCPTestClient third(probe.port);
         const auto again = third.exchange(third.post(paddedPing(2 << 20)), 5s);
         ASSERT_TRUE(again);
         EXPECT_EQ(again->statusLine, "200 OK");
     }},
    {"a large body waits, unread, for room in the shared budget",
     [](auto& options) { options.readBudgetBytes = 3 << 20; },
     [](Probe& probe) {
         MCPTestClient first(probe.port);
         const std::string firstRequest = first.post(paddedPing(2 << 20));
         const size_t half = firstRequest.size() / 2;
         ASSERT_TRUE(first.send(firstRequest.substr(0, half)));
         std::this_thread::sleep_for(200ms);

         MCPTestClient second(probe.port);
         std::optional<tl::test::HttpReply> waited;
         std::thread sender([&] { waited = second.exchange(second.post(paddedPing(2 << 20)), 5s); });
         std::this_thread::sleep_for(300ms);  // the second waits while the first is unfinished
         const auto served = first.exchange(firstRequest.substr(half), 5s);
         sender.join();
         ASSERT_TRUE(served && waited);
         EXPECT_EQ(served->json()["result"], json::object());
         EXPECT_EQ(waited->json()["result"], json::object()) << "served once the first gave its bytes back";
     }},
    {"parallel large bodies within the budget are all served",
     [](auto& options) { options.readBudgetBytes = 8 << 20; },
     [](Probe& probe) {
         Clients clients;
         for (int i = 0; i < 3; ++i) {
             clients.push_back(std::make_unique<MCPTestClient>(probe.port));
             ASSERT_TRUE(clients.back()->send(clients.back()->post(paddedPing(2 << 20))));
         }
         for (auto& client : clients) {
             const auto reply = client->readReply(5s);
             ASSERT_TRUE(reply);
             EXPECT_EQ(reply->json()["result"], json::object());
         }
     }},
    {"a connect flood from another account writes a bounded number of log lines",
     [](auto& options) { options.refusalLogInterval = 400ms; },
     [](Probe& probe) {
         constexpr int kFlood = 300;
         probe.owner->store(4242);
         testing::internal::CaptureStderr();
         const auto began = Clock::now();
         for (int i = 0; i < kFlood; ++i) {
             MCPTestClient stranger(probe.port);
             const auto answer = stranger.readUntilClosed(2s);
             ASSERT_TRUE(answer);
             ASSERT_EQ(answer->rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
         }
         const auto flooded = Clock::now() - began;
         std::this_thread::sleep_for(800ms);  // the last interval's summary is written
         const std::string log = testing::internal::GetCapturedStderr();
         probe.owner->store(static_cast<int64_t>(::geteuid()));

         // Every refusal is told, in full or in a count, and the lines grow with the time the
         // flood lasted, not with its size.
         size_t lines = 0;
         size_t told = 0;
         const std::regex summary(R"(\((\d+) more refused in the last \d+ s\))");
         std::istringstream stream(log);
         for (std::string line; std::getline(stream, line);) {
             if (line.find("[MCP]") == std::string::npos) continue;
             ++lines;
             if (line.find("refused a connection from another account on this Mac") == std::string::npos) continue;
             std::smatch match;
             told += std::regex_search(line, match, summary) ? std::stoul(match[1]) : 1;
         }
         EXPECT_EQ(told, static_cast<size_t>(kFlood)) << log;
         const auto intervals = static_cast<size_t>(flooded / 400ms) + 2;
         EXPECT_LE(lines, 3 * intervals) << log;
     }},
    {"a client that never reads its replies holds up no one",
     [](auto&) {},
     [](Probe& probe) {
         // 200 listings of 64 KiB, far more than the socket buffers hold: the rest waits.
         MCPTestClient deaf(probe.port);
         std::string requests;
         for (int i = 0; i < 200; ++i) requests += deaf.rpc("tools/list", nullptr, i);
         ASSERT_TRUE(deaf.send(requests));
         std::this_thread::sleep_for(200ms);
         for (int i = 0; i < 4; ++i) {
             MCPTestClient other(probe.port);
             const auto reply = other.exchange(other.rpc("ping", nullptr), 2s);
             ASSERT_TRUE(reply);
             EXPECT_EQ(reply->statusLine, "200 OK");
         }
     }},
    {"a method that is a number is an invalid request, not a parse error",
     [](auto&) {},
     [](Probe& probe) {
         MCPTestClient client(probe.port);
         const auto reply = client.exchange(client.post(R"({"jsonrpc":"2.0","id":1,"method":5})"));
         ASSERT_TRUE(reply);
         EXPECT_EQ(reply->statusLine, "200 OK");
         EXPECT_EQ(reply->json(), (json{{"jsonrpc", "2.0"},
                                        {"id", nullptr},
                                        {"error", {{"code", -32600}, {"message", "Invalid Request"}}}}));
     }},
};

TEST(MCPHostileClients, RefusesEachAbuseAndServesAnOrdinaryClientRightAfter) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::atomic<int64_t> owner{static_cast<int64_t>(::geteuid())};
        tl::MCPServer::Options options;
        options.peerOwner = [&owner](uint16_t, uint16_t) { return owner.load(); };
        c.configure(options);
        auto server = tl::MCPServer::make(options);
        server->start(bigCatalogue(), 0);
        const auto deadline = Clock::now() + 5s;
        while (server->port() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_NE(server->port(), 0);

        Probe probe{server->port(), &owner};
        c.attack(probe);

        MCPTestClient ordinary(probe.port);
        const auto began = Clock::now();
        const auto reply = ordinary.exchange(ordinary.rpc("ping", nullptr), 2s);
        ASSERT_TRUE(reply) << "no answer for an ordinary client";
        EXPECT_EQ(reply->statusLine, "200 OK");
        EXPECT_EQ(reply->json()["result"], json::object());
        EXPECT_LT(Clock::now() - began, 2s);
        server->stop();
    }
    tl::AgentHistory::shared().flush(5);
}

}  // namespace
