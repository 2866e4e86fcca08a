#include "mcp/MCPServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <thread>

#include "MCPTestClient.h"
#include "mcp/AgentActivityLog.h"
#include "mcp/AgentHistory.h"
#include "platform/LocalPeerOwner.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

using nlohmann::json;
using namespace std::chrono_literals;
using tl::test::HttpReply;
using tl::test::MCPTestClient;

namespace {

tl::MCPTool tool(std::string name, std::function<std::string(const tl::MCPArguments&)> handler) {
    tl::MCPTool made;
    made.name = std::move(name);
    made.description = "test tool " + made.name;
    made.inputSchema = tl::emptyObjectSchema();
    made.handler = std::move(handler);
    return made;
}

std::atomic<bool> stopRequested{false};  // set by the early stop of stop_all

tl::MCPToolList testTools() {
    return {
        tool("echo", [](const tl::MCPArguments& arguments) { return arguments.dump(); }),
        tool("fail", [](const tl::MCPArguments&) -> std::string { throw tl::MCPToolError("the sound is gone"); }),
        tool("crash", [](const tl::MCPArguments&) -> std::string { throw std::runtime_error("disk full"); }),
        tool("picture", [](const tl::MCPArguments&) { return std::string(R"({"__png_base64":"iVBOR","text":"a wave"})"); }),
        tool("slow",
             [](const tl::MCPArguments& arguments) {
                 const int ms = arguments.value("ms", 0);
                 std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                 return "slept " + std::to_string(ms);
             }),
        tool("author", [](const tl::MCPArguments&) { return tl::currentTaskContext().author; }),
        tool("echo", [](const tl::MCPArguments&) { return std::string("the second echo"); }),
        tool("latin1", [](const tl::MCPArguments&) { return std::string("caf\xe9"); }),
        tool("stop_all", [](const tl::MCPArguments&) { return std::string(stopRequested ? "stopped" : "late"); }),
    };
}

json resultOf(const std::optional<HttpReply>& reply) {
    if (!reply) return "no reply";
    return reply->json().value("result", json());
}

class MCPServerTest : public ::testing::Test {
protected:
    void start(tl::MCPServer::Options options = {}) {
        server = tl::MCPServer::make(std::move(options));
        server->start(testTools(), 0);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (server->port() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_NE(server->port(), 0);
    }
    uint16_t port() const { return server->port(); }

    // History lines still being written when the process exits would race its teardown.
    void TearDown() override {
        server.reset();
        tl::AgentHistory::shared().flush(5);
    }

    std::shared_ptr<tl::MCPServer> server;
};

}  // namespace

TEST_F(MCPServerTest, ShakesHandsListsAndPings) {
    start();
    server->setInstructions([] { return std::string("the help map"); });
    MCPTestClient client(port());
    ASSERT_TRUE(client.connected());

    const auto bare = client.exchange(client.rpc("initialize", nullptr, 1));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->statusLine, "200 OK");
    EXPECT_EQ(bare->headers.at("content-type"), "application/json");
    const std::string session = bare->headers.at("mcp-session-id");
    EXPECT_EQ(session.size(), 36u);
    EXPECT_EQ(session, QString::fromStdString(session).toUpper().toStdString());
    EXPECT_EQ(bare->json()["id"], 1);
    EXPECT_EQ(resultOf(bare), (json{{"protocolVersion", "2024-11-05"},
                                    {"capabilities", {{"tools", {{"listChanged", true}}}}},
                                    {"serverInfo", {{"name", "Tonalith"}, {"version", "2.0"}}},
                                    {"instructions", "the help map"}}));

    const auto asked = client.exchange(
        client.rpc("initialize", {{"protocolVersion", "2099-01-01"}, {"clientInfo", {{"name", "claude-code"}}}}, "a"));
    ASSERT_TRUE(asked);
    EXPECT_EQ(resultOf(asked)["protocolVersion"], "2099-01-01");
    EXPECT_NE(asked->headers.at("mcp-session-id"), session) << "every initialize makes a fresh session";
    EXPECT_EQ(asked->json()["id"], "a");

    EXPECT_EQ(resultOf(client.exchange(client.rpc("ping", nullptr, 2))), json::object());

    const auto listed = resultOf(client.exchange(client.rpc("tools/list", json::object(), 3)));
    ASSERT_EQ(listed["tools"].size(), 9u);
    EXPECT_EQ(listed["tools"][0], (json{{"name", "echo"}, {"description", "test tool echo"},
                                        {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}}));
    EXPECT_EQ(listed["tools"][6]["name"], "echo") << "listed as catalogued, doubles and all";

    // The client name reaches the main thread, where the chat pane asks for it.
    EXPECT_TRUE(tl::runMainQueueUntil([&] { return server->clientDisplayName().has_value(); }, 5s));
    EXPECT_EQ(server->clientDisplayName(), "Claude Code");
}

TEST_F(MCPServerTest, AnswersToolCallsWithTheirContentOrTheirFailure) {
    start();
    MCPTestClient client(port());
    struct Case {
        const char* name;
        json params;
        json result;
    };
    const auto text = [](const std::string& value) { return json{{"type", "text"}, {"text", value}}; };
    const Case cases[] = {
        {"text reply", {{"name", "echo"}, {"arguments", {{"b", 2}, {"a", "x"}}}},
         {{"content", {text(R"({"a":"x","b":2})")}}, {"isError", false}}},
        {"arguments that are no object", {{"name", "echo"}, {"arguments", "a string"}},
         {{"content", {text("{}")}}, {"isError", false}}},
        {"tool error", {{"name", "fail"}}, {{"content", {text("the sound is gone")}}, {"isError", true}}},
        {"other error", {{"name", "crash"}}, {{"content", {text("disk full")}}, {"isError", true}}},
        {"reply that is not UTF-8 still answers", {{"name", "latin1"}},
         {{"content", {text("caf\uFFFD")}}, {"isError", false}}},
        {"picture", {{"name", "picture"}},
         {{"content", {{{"type", "image"}, {"data", "iVBOR"}, {"mimeType", "image/png"}}, text("a wave")}},
          {"isError", false}}},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = client.exchange(client.rpc("tools/call", c.params, ++id));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->statusLine, "200 OK");
        EXPECT_EQ(reply->json()["id"], id);
        EXPECT_EQ(resultOf(reply), c.result);
    }
}

TEST_F(MCPServerTest, NamesTheCallingClientAsTheAuthorOfTheCall) {
    start();
    const auto authorOf = [&](MCPTestClient& client, const std::string& headers = "") {
        return resultOf(client.exchange(client.rpc("tools/call", {{"name", "author"}}, 9, headers)))["content"][0]["text"];
    };
    MCPTestClient anonymous(port());
    EXPECT_EQ(authorOf(anonymous), "agent:mcp:author");

    MCPTestClient desktop(port());
    const auto hello = desktop.exchange(desktop.rpc("initialize", {{"clientInfo", {{"name", "claude-ai"}}}}));
    ASSERT_TRUE(hello);
    const std::string session = hello->headers.at("mcp-session-id");
    EXPECT_EQ(authorOf(desktop), "agent:claude-ai:author");
    EXPECT_EQ(authorOf(desktop, "Mcp-Session-Id: NOT-A-SESSION\r\n"), "agent:claude-ai:author")
        << "an unknown session falls back to the connection's own initialize";
    // A session sent on another connection names the client there too.
    EXPECT_EQ(authorOf(anonymous, "Mcp-Session-Id: " + session + "\r\n"), "agent:claude-ai:author");
}

TEST_F(MCPServerTest, RoutesByPathMethodAndHeaders) {
    start();
    MCPTestClient client(port());
    const std::string host = "127.0.0.1:" + std::to_string(port());
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const auto request = [&](const std::string& requestLine, const std::string& headers, const std::string& body = "") {
        return requestLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string json = "Content-Type: application/json\r\n";
    struct Case {
        const char* name;
        std::string request;
        const char* status;
        std::string body;  // empty: a JSON-RPC result is expected
    };
    const Case cases[] = {
        {"query string", request("POST /mcp?x=1 HTTP/1.1", "Host: " + host + "\r\n" + json, ping), "404 Not Found", "{}"},
        {"root path", request("POST / HTTP/1.1", "Host: " + host + "\r\n" + json, ping), "200 OK", ""},
        {"PUT", request("PUT /mcp HTTP/1.1", "Host: " + host + "\r\n"), "405 Method Not Allowed", "{}"},
        {"lower-case get", request("get /mcp HTTP/1.1", "Host: " + host + "\r\n"), "405 Method Not Allowed", "{}"},
        {"GET without Accept", request("GET /mcp HTTP/1.1", "Host: " + host + "\r\n"), "405 Method Not Allowed", "{}"},
        {"Origin", request("POST /mcp HTTP/1.1", "Host: " + host + "\r\nOrigin: https://example.com\r\n" + json, ping),
         "403 Forbidden", R"({"error":"requests from web pages are not accepted"})"},
        {"no Host", request("POST /mcp HTTP/1.1", json, ping), "403 Forbidden", R"({"error":"a Host header is required"})"},
        {"Host of another port", request("POST /mcp HTTP/1.1", "Host: 127.0.0.1:1\r\n" + json, ping), "403 Forbidden",
         R"({"error":"unexpected Host"})"},
        {"Host of another machine", request("POST /mcp HTTP/1.1", "Host: evil.example\r\n" + json, ping), "403 Forbidden",
         R"({"error":"unexpected Host"})"},
        {"Host in capitals", request("POST /mcp HTTP/1.1", "Host: LOCALHOST:" + std::to_string(port()) + "\r\n" + json, ping),
         "200 OK", ""},
        {"IPv6 loopback Host", request("POST /mcp HTTP/1.1", "Host: [::1]\r\n" + json, ping), "200 OK", ""},
        {"plain text", request("POST /mcp HTTP/1.1", "Host: " + host + "\r\nContent-Type: text/plain\r\n", ping),
         "403 Forbidden", R"({"error":"Content-Type must be application/json"})"},
        {"no Content-Type", request("POST /mcp HTTP/1.1", "Host: " + host + "\r\n", ping), "403 Forbidden",
         R"({"error":"Content-Type must be application/json"})"},
        {"JSON with charset", request("POST /mcp HTTP/1.1",
                                      "Host: " + host + "\r\nContent-Type: Application/JSON; charset=utf-8\r\n", ping),
         "200 OK", ""},
        {"event stream from a web page",
         request("GET /mcp HTTP/1.1", "Host: " + host + "\r\nAccept: text/event-stream\r\nOrigin: null\r\n"),
         "403 Forbidden", R"({"error":"requests from web pages are not accepted"})"},
    };
    // One connection for the whole table: refusals of the router leave it open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = client.exchange(c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->statusLine, c.status);
        if (c.body.empty())
            EXPECT_EQ(resultOf(reply), json::object());
        else
            EXPECT_EQ(reply->body, c.body);
    }
}

TEST_F(MCPServerTest, AnswersMalformedJsonRpcWithItsErrors) {
    start();
    MCPTestClient client(port());
    const auto error = [](json id, int code, const std::string& message) {
        return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
    };
    struct Case {
        const char* name;
        std::string body;
        json reply;  // null: 202 with no body
    };
    const Case cases[] = {
        {"not JSON", "{\"method\": ", error(nullptr, -32700, "Parse error")},
        {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", error(nullptr, -32700, "Parse error")},
        {"no method", R"({"jsonrpc":"2.0","id":4})", error(nullptr, -32600, "Invalid Request")},
        {"method not text", R"({"id":4,"method":7})", error(nullptr, -32600, "Invalid Request")},
        {"not an object", R"("ping")", error(nullptr, -32600, "Invalid Request")},
        {"nested beyond reason", "{\"id\":1,\"method\":\"ping\",\"params\":" + std::string(100000, '[') +
                                     std::string(100000, ']') + "}",
         error(nullptr, -32700, "Parse error")},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", nullptr},
        {"notification of a real method", R"({"method":"tools/call","params":{"name":"fail"}})", nullptr},
        {"null id still asks", R"({"id":null,"method":"ping"})", json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", json::object()}}},
        {"unknown method", R"({"id":5,"method":"notifications/initialized"})",
         error(5, -32601, "Method not found: notifications/initialized")},
        {"call without a name", R"({"id":6,"method":"tools/call","params":{"arguments":{}}})", error(6, -32602, "Unknown tool")},
        {"call of no tool", R"({"id":7,"method":"tools/call","params":{"name":"Echo"}})", error(7, -32602, "Unknown tool")},
        {"params not an object", R"({"id":8,"method":"tools/call","params":["echo"]})", error(8, -32602, "Unknown tool")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = client.exchange(client.post(c.body));
        ASSERT_TRUE(reply);
        if (c.reply.is_null()) {
            EXPECT_EQ(reply->statusLine, "202 Accepted");
            EXPECT_EQ(reply->headers.at("content-length"), "0");
            continue;
        }
        EXPECT_EQ(reply->statusLine, "200 OK");
        EXPECT_EQ(reply->json(), c.reply);
    }
}

TEST_F(MCPServerTest, RefusesMalformedHttpAndClosesTheConnection) {
    start();
    struct Case {
        const char* name;
        std::string bytes;
        const char* status;
        const char* reason;
    };
    const Case cases[] = {
        {"headers too large", "POST /mcp HTTP/1.1\r\nX: " + std::string(70000, 'a'), "431 Request Header Fields Too Large",
         "headers too large"},
        {"chunked", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "411 Length Required", "send the body with a Content-Length, not chunked"},
        {"bad length", "POST /mcp HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", "400 Bad Request", "malformed Content-Length"},
        {"body too large", "POST /mcp HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n", "413 Content Too Large",
         "the body is larger than Tonalith reads"},
        {"binary head", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), "400 Bad Request",
         "headers are not text"},
        {"no path", "HELLO\r\n\r\n", "400 Bad Request", "malformed request line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MCPTestClient client(port());
        client.send(c.bytes);
        const auto answer = client.readUntilClosed();
        ASSERT_TRUE(answer) << "the connection stays open";
        const std::string body = std::string("{\"error\":\"") + c.reason + "\"}";
        EXPECT_EQ(*answer, std::string("HTTP/1.1 ") + c.status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // The server goes on serving.
    MCPTestClient after(port());
    EXPECT_EQ(resultOf(after.exchange(after.rpc("ping", nullptr))), json::object());
}

TEST_F(MCPServerTest, ServesPipelinedRequestsAndAnswersBeforeAHalfClose) {
    start();
    MCPTestClient client(port());
    client.send(client.rpc("ping", nullptr, 1) + client.rpc("tools/list", nullptr, 2));
    client.shutdownWrite();
    const auto first = client.readReply();
    const auto second = client.readReply();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->json()["id"], 1);
    EXPECT_EQ(second->json()["id"], 2);
    EXPECT_TRUE(client.readUntilClosed()) << "the end of the stream closes the connection";
}

TEST_F(MCPServerTest, DropsARequestThatNeverFinishes) {
    tl::MCPServer::Options options;
    options.partialRequestTimeout = 300ms;
    start(options);

    MCPTestClient half(port());
    half.send("POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\n{\"id\"");
    const auto start = std::chrono::steady_clock::now();
    const auto answer = half.readUntilClosed(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "") << "closed without an answer";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

    // The time counts from the first unparsed piece, not the last: a request trickled in over
    // longer than the limit is dropped although pieces keep coming.
    MCPTestClient trickle(port());
    const std::string request = trickle.rpc("ping", nullptr);
    const size_t piece = request.size() / 8 + 1;
    for (size_t at = 0; at < request.size(); at += piece) {
        trickle.send(request.substr(at, piece));
        std::this_thread::sleep_for(70ms);
    }
    const auto dropped = trickle.readUntilClosed(5s);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, "");

    // A request in pieces that ends in time is served.
    MCPTestClient quick(port());
    const std::string ping = quick.rpc("ping", nullptr);
    quick.send(ping.substr(0, 10));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(resultOf(quick.exchange(ping.substr(10))), json::object());
}

TEST_F(MCPServerTest, RefusesAPeerOfAnotherAccountWithAFixedAnswer) {
    std::atomic<int64_t> owner{4242};
    tl::MCPServer::Options options;
    options.peerOwner = [&](uint16_t, uint16_t) { return owner.load(); };
    start(options);

    testing::internal::CaptureStderr();
    MCPTestClient stranger(port());
    stranger.send(stranger.rpc("ping", nullptr));
    const auto answer = stranger.readUntilClosed();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer);
    const std::string body = R"({"error":"Tonalith answers only the account it runs in"})";
    EXPECT_EQ(*answer, "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    EXPECT_NE(log.find(" owner 4242 (-1 not found, -2 table unreadable)"), std::string::npos) << log;
    EXPECT_NE(log.find("[MCP] refused a connection from another account on this Mac"), std::string::npos) << log;

    for (int64_t unknown : {tl::kSocketOwnerNotFound, tl::kSocketTableUnreadable}) {
        owner = unknown;
        MCPTestClient unknownPeer(port());
        unknownPeer.send(unknownPeer.rpc("ping", nullptr));
        EXPECT_EQ(unknownPeer.readUntilClosed(), answer) << "an owner that cannot be found is refused";
    }

    owner = static_cast<int64_t>(geteuid());
    MCPTestClient own(port());
    EXPECT_EQ(resultOf(own.exchange(own.rpc("ping", nullptr))), json::object());
}

TEST_F(MCPServerTest, CapsConcurrentConnectionsAndEventStreams) {
    tl::MCPServer::Options options;
    options.maxConnections = 3;
    options.maxEventStreams = 1;
    start(options);

    // Every slot busy with a call of its own: a newcomer is refused.
    auto first = std::make_unique<MCPTestClient>(port());
    MCPTestClient second(port());
    MCPTestClient third(port());
    for (auto* client : {first.get(), &second, &third})
        ASSERT_TRUE(client->send(client->rpc("tools/call", {{"name", "slow"}, {"arguments", {{"ms", 1500}}}})));
    std::this_thread::sleep_for(300ms);  // the calls have started
    MCPTestClient fourth(port());
    const auto refused = fourth.readUntilClosed();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << *refused;

    for (auto* client : {first.get(), &second, &third}) ASSERT_TRUE(client->readReply());
    first.reset();  // frees a place
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        MCPTestClient next(port());
        const auto reply = next.exchange(next.rpc("ping", nullptr), 2s);
        served = reply && reply->statusLine == "200 OK";
        if (!served) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);

    // Event streams have a cap of their own. Fresh clients: with every slot taken, an idle kept-alive
    // connection (second, third) may already have given way to a newcomer.
    const std::string open = "GET /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\n\r\n";
    MCPTestClient streaming(port());
    streaming.send(open);
    EXPECT_EQ(streaming.readBytes(17, 5s), "HTTP/1.1 200 OK\r\n");
    MCPTestClient another(port());
    const auto busy = another.exchange(open);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->statusLine, "503 Service Unavailable");
    EXPECT_EQ(busy->body, R"({"error":"too many event streams"})");
}

TEST_F(MCPServerTest, OpensAnEventStreamThatKeepsAliveAndStillServes) {
    tl::MCPServer::Options options;
    options.keepAliveInterval = 100ms;
    start(options);
    MCPTestClient client(port());
    client.send("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json, text/event-stream\r\n\r\n");
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n"
        "X-Accel-Buffering: no\r\n\r\n"
        "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n\n";
    EXPECT_EQ(client.readBytes(head.size(), 5s), head);
    EXPECT_EQ(client.readBytes(14, 5s), ": keep-alive\n\n");
    EXPECT_EQ(client.readBytes(14, 5s), ": keep-alive\n\n");

    // The connection still takes requests; keep-alives may arrive before the reply.
    client.send(client.rpc("ping", nullptr, 77));
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen.find("\"id\":77") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        seen += client.readBytes(1, 100ms);
    EXPECT_NE(seen.find("\"id\":77"), std::string::npos) << seen;
}

TEST_F(MCPServerTest, RunsToolCallsAtOnceAndAnswersTheQuickerFirst) {
    start();
    MCPTestClient client(port());
    const auto began = std::chrono::steady_clock::now();
    client.send(client.rpc("tools/call", {{"name", "slow"}, {"arguments", {{"ms", 800}}}}, "slow") +
                client.rpc("tools/call", {{"name", "slow"}, {"arguments", {{"ms", 50}}}}, "quick"));
    const auto first = client.readReply();
    const auto second = client.readReply();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->json()["id"], "quick");
    EXPECT_EQ(second->json()["id"], "slow");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms);

    // Two connections at once as well.
    MCPTestClient other(port());
    client.send(client.rpc("tools/call", {{"name", "slow"}, {"arguments", {{"ms", 600}}}}, 1));
    other.send(other.rpc("tools/call", {{"name", "slow"}, {"arguments", {{"ms", 600}}}}, 2));
    const auto both = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.readReply() && other.readReply());
    EXPECT_LT(std::chrono::steady_clock::now() - both, 1100ms);
}

TEST_F(MCPServerTest, RecordsEveryFinishedCallAndAddsTheInboxNote) {
    std::vector<std::string> counted;
    std::mutex countedLock;
    std::atomic<int> landed{0};
    start();
    server->setUsageCounter([&](const std::string& key) {
        std::lock_guard<std::mutex> guard(countedLock);
        counted.push_back(key);
    });
    server->addPendingEditsLander([&] {
        EXPECT_TRUE(tl::isMainThread());
        ++landed;
    });
    server->setStopAllAction([] { stopRequested = true; });
    std::optional<std::string> inbox;
    server->setInboxPrompt([&] { return inbox; });

    MCPTestClient client(port());
    EXPECT_EQ(resultOf(client.exchange(client.rpc("tools/call", {{"name", "echo"}, {"arguments", {{"path", "/a/b.wav"}}}})))
                  ["content"].size(),
              1u);
    inbox = "2 notes wait in the song map inbox";
    const auto withNote = resultOf(client.exchange(client.rpc("tools/call", {{"name", "picture"}})));
    ASSERT_EQ(withNote["content"].size(), 3u);
    EXPECT_EQ(withNote["content"][2], (json{{"type", "text"}, {"text", "2 notes wait in the song map inbox"}}));
    const auto failed = resultOf(client.exchange(client.rpc("tools/call", {{"name", "fail"}})));
    EXPECT_EQ(failed["content"].size(), 1u) << "no inbox note on failures";
    EXPECT_FALSE(stopRequested);
    EXPECT_EQ(landed, 3);
    const auto stop = resultOf(client.exchange(client.rpc("tools/call", {{"name", "stop_all"}})));
    EXPECT_EQ(stop["content"][0]["text"], "stopped") << "the stop comes before the handler";

    // A call whose connection goes away before it ends is still recorded.
    {
        MCPTestClient leaving(port());
        leaving.send(leaving.rpc("tools/call", {{"name", "slow"}, {"arguments", {{"ms", 200}}}}));
    }

    auto& activity = tl::AgentActivityLog::shared();
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return activity.events().size() >= 5; }, 5s));
    const auto& events = activity.events();
    EXPECT_EQ(events[0].source, "external");
    EXPECT_EQ(events[0].tool, "echo");
    EXPECT_EQ(events[0].summary, "path: b.wav");
    EXPECT_TRUE(events[0].ok);
    EXPECT_EQ(events[2].tool, "fail");
    EXPECT_FALSE(events[2].ok);
    EXPECT_EQ(events[2].summary, "\u2014 the sound is gone");
    EXPECT_EQ(events[4].tool, "slow");
    std::lock_guard<std::mutex> guard(countedLock);
    EXPECT_EQ(counted, (std::vector<std::string>{"tool.echo", "tool.picture", "tool.fail", "tool.stop_all", "tool.slow"}));
}

TEST_F(MCPServerTest, TracesEachStageOfACallWhenAsked) {
    tl::test::ScopedEnv trace("TONALITH_MCP_TRACE", "1");
    start();
    MCPTestClient client(port());
    testing::internal::CaptureStderr();
    client.exchange(client.rpc("tools/call", {{"name", "picture"}}));
    client.exchange(client.rpc("tools/call", {{"name", "fail"}}));
    const std::string log = testing::internal::GetCapturedStderr();
    size_t at = 0;
    for (const char* stage : {"[MCP] picture: received", "[MCP] picture: marked", "[MCP] picture: client known",
                              "[MCP] picture: edits landed; handler starts", "[MCP] picture: handler returned 40 chars",
                              "[MCP] picture: recorded", "[MCP] picture: replying", "[MCP] fail: received",
                              "[MCP] fail: handler threw: the sound is gone"}) {
        const size_t found = log.find(stage, at);
        ASSERT_NE(found, std::string::npos) << stage << " in\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find("[MCP] fail: recorded"), std::string::npos);
}

TEST_F(MCPServerTest, RetriesWhileThePortIsTakenAndKeepsTheFirstCatalogue) {
    // Hold a port, then let the server wait for it.
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    socklen_t length = sizeof address;
    getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t taken = ntohs(address.sin_port);

    tl::MCPServer::Options options;
    options.listenRetryShort = 20ms;
    server = tl::MCPServer::make(options);
    testing::internal::CaptureStderr();
    server->start(testTools(), taken);
    server->start({tool("other", [](const tl::MCPArguments&) { return std::string(); })}, taken);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server->port(), 0);
    close(blocker);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (server->port() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(server->port(), taken);
    EXPECT_NE(log.find("[MCP] cannot listen on 127.0.0.1:" + std::to_string(taken) + ": Address already in use"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[MCP] serving on http://127.0.0.1:" + std::to_string(taken) + "/mcp"), std::string::npos);
    EXPECT_EQ(server->tools().size(), 9u);
    EXPECT_EQ(server->tools()[0].name, "echo");

    server->stop();
    EXPECT_FALSE(server->isRunning());
    MCPTestClient refused(taken);
    EXPECT_FALSE(refused.connected()) << "nothing listens after stop";
}

TEST_F(MCPServerTest, ForgetsAllSessionsWhenTheTableOverflows) {
    start();
    const auto authorWith = [&](const std::string& session) {
        MCPTestClient fresh(port());
        return resultOf(fresh.exchange(fresh.rpc("tools/call", {{"name", "author"}}, 1, "Mcp-Session-Id: " + session + "\r\n")))
            ["content"][0]["text"];
    };
    MCPTestClient client(port());
    const auto sessionOf = [&](const std::string& name) {
        return client.exchange(client.rpc("initialize", {{"clientInfo", {{"name", name}}}}))->headers.at("mcp-session-id");
    };
    const std::string first = sessionOf("first");
    for (int i = 2; i <= 256; ++i) sessionOf("client " + std::to_string(i));
    EXPECT_EQ(authorWith(first), "agent:first:author") << "256 sessions fit";
    const std::string last = sessionOf("last");
    EXPECT_EQ(authorWith(first), "agent:mcp:author");
    EXPECT_EQ(authorWith(last), "agent:last:author");
}

TEST(MCPServer, ShowsTheClientNameWhileItIsFresh) {
    auto server = tl::MCPServer::make({});
    int seen = 0;
    const auto observation =
        tl::NotificationCenter::shared().observe("Tonalith.mcpClientConnected", [&](const tl::Notification&) { ++seen; });
    const auto start = tl::now();
    auto clock = start;
    tl::setNowSourceForTesting([&] { return clock; });
    EXPECT_EQ(server->clientDisplayName(), std::nullopt);
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {{"claude-ai", "Claude Desktop"},      {"Claude Desktop 0.9", "Claude Desktop"},
                          {"claude for desktop", "Claude Desktop"}, {"claude-code", "Claude Code"},
                          {"My Claude Code fork", "Claude Code"},   {"Cursor", "Cursor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock = start;
        server->markClient(c.name);
        clock = start + std::chrono::seconds(899);
        EXPECT_EQ(server->clientDisplayName(), c.shown);
        clock = start + std::chrono::seconds(900);
        EXPECT_EQ(server->clientDisplayName(), std::nullopt);
    }
    EXPECT_EQ(seen, 6);
    tl::setNowSourceForTesting(nullptr);
}
