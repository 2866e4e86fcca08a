// The stdio bridge against a small endpoint of the test's own on loopback: what it forwards, what
// it answers itself while the program is down, when it starts the program, and how it reports
// requests that may or may not have run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mcp/StdioBridge.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kForeignPortLine =
    "Tonalith's port is held by another account on this Mac \u2014 nothing was sent\n";
const std::string kToolListChanged = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";

// ---------------------------------------------------------------------------------------------
// A fake endpoint: bound at once (so its port is known and refuses connections), listening only
// when asked, one thread per connection, answering each POST through the test's handler.

struct ReceivedRequest {
    std::string requestLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct EndpointAnswer {
    enum class Mode { respond, closeWithoutAnswer, stall } mode = Mode::respond;
    std::string raw;   // the whole HTTP response, for `respond`
};

EndpointAnswer httpAnswer(const std::string& body, int status = 200) {
    return {EndpointAnswer::Mode::respond, "HTTP/1.1 " + std::to_string(status) + " OK\r\nContent-Type: application/json\r\n"
                                               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
}

// What a running program answers: ping, initialize, tools/list and tools/call; 202 for notifications.
EndpointAnswer programAnswer(const ReceivedRequest& request) {
    const json message = json::parse(request.body, nullptr, false);
    if (!message.is_object()) return httpAnswer(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
    if (!message.contains("id")) return httpAnswer("", 202);
    const std::string method = message.value("method", "");
    json result = json::object();
    if (method == "initialize") result = {{"protocolVersion", "2024-11-05"}, {"serverInfo", {{"name", "Tonalith"}, {"version", "2.0"}}}};
    if (method == "tools/list") result = {{"tools", json::array({{{"name", "library_search"}}})}};
    if (method == "tools/call") result = {{"content", json::array({{{"type", "text"}, {"text", "done"}}})}};
    return httpAnswer(json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}}.dump());
}

class FakeEndpoint {
public:
    using Handler = std::function<EndpointAnswer(const ReceivedRequest&)>;

    explicit FakeEndpoint(Handler handler = programAnswer) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the fake endpoint could not bind");
        port_ = ntohs(address.sin_port);
    }

    ~FakeEndpoint() {
        stopping_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard guard(lock_);
            connections.swap(connections_);
        }
        for (auto& thread : connections) thread.join();
        ::close(listener_);
    }

    uint16_t port() const { return port_; }

    void listen() {
        if (::listen(listener_, 16) != 0) throw std::runtime_error("the fake endpoint could not listen");
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    std::vector<ReceivedRequest> received() const {
        std::lock_guard guard(lock_);
        return received_;
    }

    std::vector<std::string> receivedMethods() const {
        std::vector<std::string> methods;
        for (const auto& request : received()) {
            const json message = json::parse(request.body, nullptr, false);
            methods.push_back(message.is_object() ? message.value("method", "") : "?");
        }
        return methods;
    }

    bool waitForRequests(size_t count, std::chrono::milliseconds limit = 10s) const {
        std::unique_lock guard(lock_);
        return arrived_.wait_for(guard, limit, [&] { return received_.size() >= count; });
    }

private:
    bool waitReadable(int fd) const {
        while (!stopping_) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0) return true;
        }
        return false;
    }

    void acceptLoop() {
        while (waitReadable(listener_)) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::lock_guard guard(lock_);
            connections_.emplace_back([this, connection] {
                serve(connection);
                ::close(connection);
            });
        }
    }

    void serve(int connection) {
        std::string data;
        char chunk[4096];
        size_t headerEnd = std::string::npos;
        size_t bodyLength = 0;
        ReceivedRequest request;
        while (headerEnd == std::string::npos || data.size() < headerEnd + 4 + bodyLength) {
            if (!waitReadable(connection)) return;
            const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0) return;
            data.append(chunk, static_cast<size_t>(got));
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                std::string head = data.substr(0, headerEnd);
                size_t lineEnd = head.find("\r\n");
                request.requestLine = head.substr(0, lineEnd);
                while (lineEnd != std::string::npos) {
                    const size_t start = lineEnd + 2;
                    lineEnd = head.find("\r\n", start);
                    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
                    const size_t colon = line.find(':');
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    request.headers.emplace_back(line.substr(0, colon), value);
                    if (line.substr(0, colon) == "Content-Length") bodyLength = std::stoul(value);
                }
            }
        }
        request.body = data.substr(headerEnd + 4, bodyLength);
        {
            std::lock_guard guard(lock_);
            received_.push_back(request);
        }
        arrived_.notify_all();
        const EndpointAnswer answer = handler_(request);
        if (answer.mode == EndpointAnswer::Mode::stall) {
            while (!stopping_) std::this_thread::sleep_for(10ms);
            return;
        }
        if (answer.mode == EndpointAnswer::Mode::respond) ::send(connection, answer.raw.data(), answer.raw.size(), MSG_NOSIGNAL);
    }

    Handler handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::vector<std::thread> connections_;
    std::vector<ReceivedRequest> received_;
};

// ---------------------------------------------------------------------------------------------
// One run of the bridge over scripted input. A line may wait until a number of lines has been
// written, so that answers whose order the bridge leaves open come in a known order.

struct InputLine {
    std::string text;
    size_t afterOutputs = 0;
};

class BridgeRun {
public:
    explicit BridgeRun(uint16_t port, std::filesystem::path cacheFile) {
        options.port = port;
        options.build = "20261217";
        options.cacheFile = std::move(cacheFile);
        options.launchApp = [this] {
            ++launches;
            return onLaunch ? onLaunch() : false;
        };
        options.stopApp = [this] { ++stops; };
        options.launchWait = 2s;
        options.launchPollInterval = 20ms;
        options.readLine = [this]() -> std::optional<std::string> {
            ++reads;
            if (input.empty()) return std::nullopt;
            InputLine next = input.front();
            input.pop_front();
            waitForOutputs(next.afterOutputs);
            if (beforeEachRead) beforeEachRead(next.text);
            return next.text;
        };
        options.writeOutput = [this](std::string_view text) {
            {
                std::lock_guard guard(lock);
                output.append(text);
            }
            written.notify_all();
        };
        options.writeError = [this](std::string_view text) {
            std::lock_guard guard(lock);
            errors.append(text);
        };
    }

    int run(std::vector<InputLine> lines) {
        input.assign(lines.begin(), lines.end());
        return MCPBridgeRunner::runBridge(options);
    }

    std::vector<std::string> lines() const {
        std::lock_guard guard(lock);
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(output.substr(start, end - start));
        return out;
    }

    std::vector<json> replies() const {
        std::vector<json> out;
        for (const auto& line : lines()) out.push_back(json::parse(line, nullptr, false));
        return out;
    }

    std::string errorText() const {
        std::lock_guard guard(lock);
        return errors;
    }

    MCPBridgeOptions options;
    std::function<bool()> onLaunch;
    std::function<void(const std::string&)> beforeEachRead;
    std::atomic<int> launches{0};
    std::atomic<int> stops{0};
    std::atomic<int> reads{0};

private:
    void waitForOutputs(size_t count) {
        std::unique_lock guard(lock);
        written.wait_for(guard, 10s, [&] { return std::count(output.begin(), output.end(), '\n') >= static_cast<long>(count); });
    }

    std::deque<InputLine> input;
    mutable std::mutex lock;
    std::condition_variable written;
    std::string output;
    std::string errors;
};

std::string request(const json& id, const std::string& method, json params = nullptr) {
    json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = params;
    return message.dump();
}

std::string notification(const std::string& method) { return json{{"jsonrpc", "2.0"}, {"method", method}}.dump(); }

json errorOf(const json& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json resultOf(const json& id, json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}; }

const json kCachedInitialize = {{"protocolVersion", "2024-11-05"}, {"serverInfo", {{"name", "Tonalith"}, {"version", "2.0"}}}};
const json kCachedTools = {{"tools", json::array({{{"name", "library_search"}}})}};

void writeCache(const std::filesystem::path& file, const json& build) {
    json cache = {{"initialize", kCachedInitialize}, {"tools", kCachedTools}};
    if (!build.is_null()) cache["build"] = build;
    test::writeText(file, cache.dump());
}

const char* kLost = "Tonalith stopped answering during this call \u2014 it may have run. Check before asking again.";
const char* kUnreachable = "Tonalith is not reachable \u2014 is the app running?";

// ---------------------------------------------------------------------------------------------

TEST(StdioBridge, AnswersFromItsCacheWhileTheProgramIsStopped) {
    test::TempFolder folder;
    FakeEndpoint endpoint;   // bound, not listening: nothing answers on its port
    writeCache(folder / "mcp-bridge.json", "20261217");
    BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");

    const int status = bridge.run({
        {request(1, "ping")},
        {request("init", "initialize", {{"protocolVersion", "2025-03-26"}})},
        {notification("notifications/initialized")},
        {request(2, "tools/list")},
        {request(3, "prompts/list")},
        {request(4, "resources/list")},
        {request(5, "completion/complete")},
        {R"({"jsonrpc":"2.0","id":6})"},
        {"not json at all"},
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(bridge.launches, 0) << "nothing asked for the program itself";
    json initialize = kCachedInitialize;
    initialize["protocolVersion"] = "2025-03-26";
    const std::vector<json> expected = {
        resultOf(1, json::object()),
        resultOf("init", initialize),
        resultOf(2, kCachedTools),
        resultOf(3, {{"prompts", json::array()}}),
        resultOf(4, {{"resources", json::array()}}),
        errorOf(5, -32601, "Method not found: completion/complete"),
        errorOf(6, -32601, "Method not found: "),
    };
    auto replies = bridge.replies();
    ASSERT_EQ(replies.size(), expected.size());
    // Requests with ids are answered as they finish; match them up by id.
    for (const auto& want : expected) {
        const auto found = std::find_if(replies.begin(), replies.end(), [&](const json& r) { return r["id"] == want["id"]; });
        ASSERT_NE(found, replies.end()) << want.dump();
        EXPECT_EQ(*found, want);
    }
    EXPECT_EQ(bridge.errorText(), "");
}

TEST(StdioBridge, ARequestWithoutALocalAnswerStartsTheProgramAndIsSentOnce) {
    struct Case {
        const char* name;
        bool comesUp;
        std::vector<json> expected;
    };
    const json callResult = {{"content", json::array({{{"type", "text"}, {"text", "done"}}})}};
    const Case cases[] = {
        // The cache came from another build: the retried answer is followed by the notification.
        {"program comes up", true, {resultOf(9, callResult), json::parse(kToolListChanged)}},
        {"program never answers", false, {errorOf(9, -32000, kUnreachable)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        FakeEndpoint endpoint;
        writeCache(folder / "mcp-bridge.json", "20250101");
        const std::string cacheBefore = test::readText(folder / "mcp-bridge.json");
        BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
        bridge.options.launchWait = 200ms;
        bridge.onLaunch = [&] {
            if (c.comesUp) endpoint.listen();
            return true;
        };

        EXPECT_EQ(bridge.run({{request(9, "tools/call", {{"name", "library_search"}, {"arguments", json::object()}})}}), 0);

        EXPECT_EQ(bridge.launches, 1);
        EXPECT_EQ(bridge.stops, c.comesUp ? 0 : 1) << "a started program that never answers is not left running";
        EXPECT_EQ(bridge.replies(), c.expected);
        if (c.comesUp) {
            const auto methods = endpoint.receivedMethods();
            EXPECT_EQ(std::count(methods.begin(), methods.end(), "tools/call"), 1);
            EXPECT_EQ(methods.front(), "ping");
        }
        EXPECT_EQ(test::readText(folder / "mcp-bridge.json"), cacheBefore) << "a retried answer is not cached";
    }
}

TEST(StdioBridge, WithoutACacheTheProgramIsStartedBeforeAnyLineIsRead) {
    {
        SCOPED_TRACE("never comes up");
        test::TempFolder folder;
        FakeEndpoint endpoint;
        BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
        bridge.options.launchWait = 150ms;
        bridge.onLaunch = [&] {
            EXPECT_EQ(bridge.reads, 0);
            return true;
        };
        EXPECT_EQ(bridge.run({{request(1, "ping")}, {notification("notifications/initialized")}, {request(2, "tools/list")}}), 1);
        EXPECT_EQ(bridge.launches, 1);
        EXPECT_EQ(bridge.stops, 1);
        EXPECT_EQ(bridge.errorText(), "Tonalith did not start\n");
        EXPECT_EQ(bridge.replies(), (std::vector<json>{errorOf(1, -32000, kUnreachable), errorOf(2, -32000, kUnreachable)}))
            << "every request still gets an answer";
    }
    {
        SCOPED_TRACE("comes up when started");
        test::TempFolder folder;
        FakeEndpoint endpoint;
        BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
        bridge.onLaunch = [&] {
            EXPECT_EQ(bridge.reads, 0);
            endpoint.listen();
            return true;
        };
        EXPECT_EQ(bridge.run({{request(1, "ping")}}), 0);
        EXPECT_EQ(bridge.launches, 1);
        EXPECT_EQ(bridge.replies(), std::vector<json>{resultOf(1, json::object())});
    }
    {
        SCOPED_TRACE("already running");
        test::TempFolder folder;
        FakeEndpoint endpoint;
        endpoint.listen();
        BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
        EXPECT_EQ(bridge.run({{request(1, "ping")}}), 0);
        EXPECT_EQ(bridge.launches, 0);
    }
}

TEST(StdioBridge, UnusableCacheFilesCountAsNoCache) {
    const std::string cases[] = {
        "not json",
        "[1,2]",
        R"({"build":"20261217","initialize":{}})",
        R"({"build":"20261217","initialize":{},"tools":[]})",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        test::TempFolder folder;
        FakeEndpoint endpoint;
        test::writeText(folder / "mcp-bridge.json", text);
        BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
        bridge.options.launchWait = 50ms;
        EXPECT_EQ(bridge.run({{request(1, "ping")}}), 1);
    }
}

TEST(StdioBridge, AStaleToolListIsAnnouncedAfterTheRightAnswer) {
    // The cache came from another build (or names none) and the program runs.
    struct Case {
        const char* name;
        json build;
        std::vector<InputLine> input;
        std::vector<bool> notificationAt;   // which output lines are the tool-list notification
    };
    const Case cases[] = {
        {"initialize neither tells nor clears", "20250101",
         {{request(1, "initialize")}, {request(2, "tools/call"), 1}, {request(3, "tools/call"), 3}},
         {false, false, true, false}},
        {"tools/list clears without telling", "20250101",
         {{request(1, "tools/list")}, {request(2, "tools/call"), 1}},
         {false, false}},
        {"a cache without a build is stale", nullptr,
         {{request(1, "ping")}, {request(2, "ping"), 2}},
         {false, true, false}},
        {"the same build is not stale", "20261217",
         {{request(1, "tools/call")}},
         {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        FakeEndpoint endpoint;
        endpoint.listen();
        writeCache(folder / "mcp-bridge.json", c.build);
        BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
        EXPECT_EQ(bridge.run(c.input), 0);
        const auto lines = bridge.lines();
        ASSERT_EQ(lines.size(), c.notificationAt.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i] == kToolListChanged, c.notificationAt[i]) << i;
    }
}

TEST(StdioBridge, CacheIsWrittenOnceInitializeAndToolsListHaveBothPassed) {
    for (const bool initializeFirst : {true, false}) {
        SCOPED_TRACE(initializeFirst ? "initialize first" : "tools/list first");
        test::TempFolder folder;
        const auto cacheFile = folder / "Tonalith" / "mcp-bridge.json";
        FakeEndpoint endpoint;
        endpoint.listen();
        BridgeRun bridge(endpoint.port(), cacheFile);
        const std::string initialize = request(1, "initialize", {{"protocolVersion", "2024-11-05"}});
        const std::string toolsList = request(2, "tools/list");
        const std::string& second = initializeFirst ? toolsList : initialize;
        std::optional<bool> existedAfterFirstAnswer;
        bridge.beforeEachRead = [&](const std::string& text) {
            if (text == second) existedAfterFirstAnswer = std::filesystem::exists(cacheFile);
        };
        EXPECT_EQ(bridge.run({{initializeFirst ? initialize : toolsList}, {second, 1}}), 0);
        EXPECT_EQ(existedAfterFirstAnswer, false);
        ASSERT_TRUE(std::filesystem::exists(cacheFile));
        const json cache = json::parse(test::readText(cacheFile));
        EXPECT_EQ(cache["build"], "20261217");
        EXPECT_EQ(cache["initialize"]["serverInfo"]["name"], "Tonalith");
        EXPECT_EQ(cache["tools"]["tools"][0]["name"], "library_search");
        EXPECT_EQ(test::readText(cacheFile).find('\n'), std::string::npos) << "written without indentation";
    }
}

TEST(StdioBridge, NothingIsSentToAPortAnotherAccountHolds) {
    for (const int64_t owner : {int64_t{4242}, int64_t{-2}}) {
        SCOPED_TRACE(owner);
        test::TempFolder folder;
        FakeEndpoint endpoint;
        endpoint.listen();
        writeCache(folder / "mcp-bridge.json", "20261217");
        BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
        bridge.options.portOwner = [&](uint16_t port) {
            EXPECT_EQ(port, endpoint.port());
            return owner;
        };
        bridge.options.currentUserID = [] { return int64_t{1000}; };

        EXPECT_EQ(bridge.run({{request(7, "tools/call")}, {notification("notifications/initialized")}, {request("p", "ping"), 1}}), 0);

        const std::string refusal =
            "Tonalith's port is held by another account on this Mac \u2014 nothing was sent. Quit what holds it, then open Tonalith.";
        EXPECT_EQ(bridge.replies(), (std::vector<json>{errorOf(7, -32001, refusal), errorOf("p", -32001, refusal)}));
        EXPECT_EQ(bridge.errorText(), kForeignPortLine + kForeignPortLine + kForeignPortLine);
        EXPECT_TRUE(endpoint.received().empty());
        EXPECT_EQ(bridge.launches, 0);
    }
}

TEST(StdioBridge, APortHeldByAnotherAccountOrProgramIsNamedInEveryAnswer) {
    // Without a cache, so the bridge needs the program before anything else.
    const std::string otherAccount =
        "Tonalith's port is held by another account on this Mac \u2014 nothing was sent. Quit what holds it, then open Tonalith.";
    struct Case {
        const char* name;
        std::function<EndpointAnswer(const ReceivedRequest&)> holder;  // what answers on the port
        std::optional<int64_t> owner;                                  // the port's account, when not this one
        int code;
        std::string message;   // with the port number in place of {port}
        std::string errors;
    };
    const Case cases[] = {
        {"another account", programAnswer, int64_t{4242}, -32001, otherAccount,
         kForeignPortLine + "Tonalith did not start\n"},
        {"a program that closes without an answer", [](const ReceivedRequest&) {
             return EndpointAnswer{EndpointAnswer::Mode::closeWithoutAnswer, {}};
         }, std::nullopt, -32000, "port {port} is held by another program, not Tonalith \u2014 nothing was sent. Quit that program, then open Tonalith.",
         "Tonalith did not start\n"},
        {"a program that answers something else", [](const ReceivedRequest&) { return httpAnswer("<html>hello</html>"); },
         std::nullopt, -32000, "port {port} is held by another program, not Tonalith \u2014 nothing was sent. Quit that program, then open Tonalith.",
         "Tonalith did not start\n"},
        {"a program that never answers", [](const ReceivedRequest&) { return EndpointAnswer{EndpointAnswer::Mode::stall, {}}; },
         std::nullopt, -32000, "port {port} is held by another program, not Tonalith \u2014 nothing was sent. Quit that program, then open Tonalith.",
         "Tonalith did not start\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        FakeEndpoint endpoint(c.holder);
        endpoint.listen();
        BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
        bridge.options.pingTimeout = 300ms;
        if (c.owner) {
            bridge.options.portOwner = [&](uint16_t) { return *c.owner; };
            bridge.options.currentUserID = [] { return int64_t{1000}; };
        }

        const int status = bridge.run({{request(1, "initialize")},
                                       {notification("notifications/initialized")},
                                       {request(2, "tools/list")},
                                       {request(3, "tools/call", {{"name", "library_search"}})}});

        EXPECT_EQ(status, 1);
        EXPECT_EQ(bridge.launches, 0) << "a copy started now could never take the port";
        std::string message = c.message;
        if (const size_t at = message.find("{port}"); at != std::string::npos)
            message.replace(at, 6, std::to_string(endpoint.port()));
        EXPECT_EQ(bridge.replies(), (std::vector<json>{errorOf(1, c.code, message), errorOf(2, c.code, message),
                                                       errorOf(3, c.code, message)}));
        EXPECT_EQ(bridge.errorText(), c.errors);
        for (const auto& method : endpoint.receivedMethods()) EXPECT_EQ(method, "ping") << "only the bridge's own ping went out";
    }
}

TEST(StdioBridge, AtMostEightRequestsAreInFlight) {
    std::mutex gateLock;
    std::condition_variable gateChanged;
    int released = 0;
    FakeEndpoint endpoint([&](const ReceivedRequest& request) {
        std::unique_lock guard(gateLock);
        gateChanged.wait(guard, [&] { return released > 0; });
        --released;
        return programAnswer(request);
    });
    endpoint.listen();
    test::TempFolder folder;
    writeCache(folder / "mcp-bridge.json", "20261217");
    BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
    std::vector<InputLine> calls;
    for (int id = 1; id <= 9; ++id) calls.push_back({request(id, "tools/call")});

    std::thread runner([&] { EXPECT_EQ(bridge.run(calls), 0); });
    ASSERT_TRUE(endpoint.waitForRequests(8));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(endpoint.received().size(), 8u) << "the ninth waits for a free slot";
    {
        std::lock_guard guard(gateLock);
        released = 1;
    }
    gateChanged.notify_all();
    EXPECT_TRUE(endpoint.waitForRequests(9));
    {
        std::lock_guard guard(gateLock);
        released = 100;
    }
    gateChanged.notify_all();
    runner.join();
    EXPECT_EQ(bridge.lines().size(), 9u);
}

TEST(StdioBridge, ARequestThatMayHaveArrivedIsNeverSentAgain) {
    struct Case {
        const char* name;
        EndpointAnswer answer;
    };
    const Case cases[] = {
        {"closed without an answer", {EndpointAnswer::Mode::closeWithoutAnswer, {}}},
        {"closed in the middle of the body",
         {EndpointAnswer::Mode::respond, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\""}},
        {"answer that is not UTF-8", httpAnswer("{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":\"\xff\xfe\"}")},
        {"no answer within the time limit", {EndpointAnswer::Mode::stall, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        FakeEndpoint endpoint([&](const ReceivedRequest&) { return c.answer; });
        endpoint.listen();
        writeCache(folder / "mcp-bridge.json", "20261217");
        BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
        bridge.options.requestTimeout = 300ms;

        EXPECT_EQ(bridge.run({{request(3, "tools/call")}, {notification("notifications/cancelled"), 1}}), 0);

        EXPECT_EQ(bridge.replies(), std::vector<json>{errorOf(3, -32000, kLost)});
        EXPECT_EQ(endpoint.received().size(), 2u) << "one call, one notification, nothing repeated";
        EXPECT_EQ(bridge.launches, 0);
    }
}

std::string chunk(const std::string& bytes) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", bytes.size());
    return std::string(size) + "\r\n" + bytes + "\r\n";
}

TEST(StdioBridge, ForwardsEachLineUnchangedAndWritesTheAnswerAsOneLine) {
    struct Case {
        const char* name;
        std::string response;            // the endpoint's whole HTTP response
        std::vector<std::string> lines;  // what the bridge writes
    };
    const std::string body = R"({"jsonrpc":"2.0","id":1,"result":{"text":"caf\u00e9 \u2014 ok"}})";
    const std::string length = std::to_string(body.size());
    const Case cases[] = {
        {"blanks and newlines around the body",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 5) + "\r\n\r\n  " + body + "\n\n ", {body}},
        {"chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(body.substr(0, 5)) +
                             chunk(body.substr(5)) + "0\r\n\r\n", {body}},
        {"empty body", "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n", {}},
        {"body up to the end of the connection", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body, {body}},
        {"interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + body, {body}},
        {"error status still carries its answer", "HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\n\r\nForbidden", {"Forbidden"}},
    };
    const std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x/y"}})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        FakeEndpoint endpoint([&](const ReceivedRequest&) { return EndpointAnswer{EndpointAnswer::Mode::respond, c.response}; });
        endpoint.listen();
        writeCache(folder / "mcp-bridge.json", "20261217");
        BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
        EXPECT_EQ(bridge.run({{line}}), 0);
        EXPECT_EQ(bridge.lines(), c.lines);
        EXPECT_EQ(endpoint.received().size(), 1u);
    }

    // What goes over the wire: a POST to /mcp carrying the line as it was, JSON or not.
    test::TempFolder folder;
    FakeEndpoint endpoint;
    endpoint.listen();
    writeCache(folder / "mcp-bridge.json", "20261217");
    BridgeRun bridge(endpoint.port(), folder / "mcp-bridge.json");
    EXPECT_EQ(bridge.run({{line}, {"not json {", 1}}), 0);
    const auto received = endpoint.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].body, line);
    EXPECT_EQ(received[1].body, "not json {");
    for (const auto& request : received) {
        EXPECT_EQ(request.requestLine, "POST /mcp HTTP/1.1");
        std::vector<std::string> names;
        for (const auto& [name, value] : request.headers) names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"Host", "Content-Type", "Content-Length"}));
        EXPECT_EQ(request.headers[0].second, "127.0.0.1:" + std::to_string(endpoint.port()));
        EXPECT_EQ(request.headers[1].second, "application/json");
    }
    const auto lines = bridge.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[1])["error"]["code"], -32700) << "the endpoint's answer to a line that is not JSON";
}

}  // namespace
}  // namespace tl
