// The history as an outside agent meets it through the real endpoint: a call with a 20 MB
// argument is recorded as a short line, so reading the newest lines back stays small.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "HistoryTestSupport.h"
#include "MCPTestClient.h"
#include "mcp/AgentHistory.h"
#include "mcp/HistoryTools.h"
#include "mcp/MCPServer.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using nlohmann::json;

TEST(HistoryOverTheEndpoint, AnOversizedArgumentIsRecordedClippedAndReadBackSmall) {
    tl::test::TempFolder temp;
    tl::test::useHistoryKey("this installation");
    tl::AgentHistory::shared().setHistoryFolder(temp / "History");
    tl::MCPToolList tools = tl::historyTools({});
    tools.push_back(tl::MCPTool{"note_write", "", tl::emptyObjectSchema(),
                                [](const tl::MCPArguments&) { return std::string("written"); }});
    auto server = tl::MCPServer::make({});
    server->start(tools, 0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (server->port() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_NE(server->port(), 0);

    tl::test::MCPTestClient client(server->port());
    const std::string huge(20 << 20, 'z');
    const auto written = client.exchange(
        client.rpc("tools/call", {{"name", "note_write"}, {"arguments", {{"text", huge}, {"title", "big"}}}}, 1), 60s);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->json()["result"]["isError"], false);

    const auto read = client.exchange(client.rpc("tools/call", {{"name", "history"}, {"arguments", {{"limit", 5}}}}, 2), 60s);
    ASSERT_TRUE(read);
    EXPECT_LT(read->body.size(), 64u * 1024) << "the reply no longer carries the argument whole";
    const json reply = json::parse(read->json()["result"]["content"][0]["text"].get<std::string>());
    ASSERT_EQ(reply["count"], 1);
    const json& line = reply["lines"][0];
    EXPECT_EQ(line["tool"], "note_write");
    EXPECT_EQ(line["argsTruncated"], true);
    EXPECT_EQ(line["argsBytes"], json({{"text", huge}, {"title", "big"}}).dump().size());
    EXPECT_EQ(line["args"]["title"], "big");
    EXPECT_EQ(line["args"]["text"], std::string(500, 'z'));
    EXPECT_TRUE(tl::AgentHistory::lineIsSigned(line)) << "the signature covers the line as written";

    server.reset();
    tl::AgentHistory::shared().flush(5);
}
