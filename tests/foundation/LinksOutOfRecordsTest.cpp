// The history and hang_reports tools through the real endpoint, over records that link to files
// outside: a song package whose History folder or actions.jsonl is a link, and a hang report
// that is one. What the link points at never reaches the agent; an ordinary record read right
// after still does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "../mcp/HistoryTestSupport.h"
#include "../mcp/MCPTestClient.h"
#include "foundation/MainThreadWatchdog.h"
#include "mcp/AgentHistory.h"
#include "mcp/HistoryTools.h"
#include "mcp/MCPServer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kOutsideSecret = "the outside file's own text";

class LinksOutOfRecords : public ::testing::Test {
protected:
    void SetUp() override {
        tl::test::useHistoryKey("this installation");
        tl::AgentHistory::shared().setHistoryFolder(temp / "History");
        tl::MCPToolList tools = tl::historyTools({});
        for (auto& tool : tl::MainThreadWatchdog::tools()) tools.push_back(tool);
        server = tl::MCPServer::make({});
        server->start(tools, 0);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (server->port() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_NE(server->port(), 0);
    }

    void TearDown() override {
        server.reset();
        tl::AgentHistory::shared().flush(5);
    }

    // The tool's reply text, read as JSON.
    json call(const std::string& tool, const json& arguments) {
        tl::test::MCPTestClient client(server->port());
        const auto reply = client.exchange(client.rpc("tools/call", {{"name", tool}, {"arguments", arguments}}));
        if (!reply) return "no reply";
        const json result = reply->json()["result"];
        if (result.value("isError", true)) return result;
        return json::parse(result["content"][0]["text"].get<std::string>(), nullptr, false);
    }

    fs::path song(const std::string& name) {
        const fs::path package = temp / (name + ".tlproject");
        tl::test::writeText(package / "project.json", "{}");
        return package;
    }

    tl::test::ScopedEnv hooks{"TONALITH_TEST_HOOKS", "1"};
    tl::test::TempFolder temp;
    std::shared_ptr<tl::MCPServer> server;
};

}  // namespace

TEST_F(LinksOutOfRecords, HistoryNeverReadsASongsRecordThroughALink) {
    // Outside every package: a folder holding an actions.jsonl of someone else's making.
    const fs::path outside = temp / "Outside";
    const json foreignLine = {{"seq", 1}, {"tool", kOutsideSecret}, {"ok", true}, {"args", json::object()}};
    tl::test::writeText(outside / "actions.jsonl", foreignLine.dump() + "\n");

    const fs::path linkedFolder = song("Linked folder");
    fs::create_directory_symlink(outside, linkedFolder / "History");
    const fs::path linkedFile = song("Linked file");
    fs::create_directories(linkedFile / "History");
    fs::create_symlink(outside / "actions.jsonl", linkedFile / "History/actions.jsonl");
    const fs::path ordinary = song("Ordinary");
    tl::test::writeText(ordinary / "History/actions.jsonl", foreignLine.dump() + "\n");

    struct Case {
        const char* name;
        fs::path package;
        size_t lines;
    };
    const Case cases[] = {
        {"History folder is a link", linkedFolder, 0},
        {"actions.jsonl is a link", linkedFile, 0},
        {"ordinary record, read right after", ordinary, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json reply = call("history", {{"project", c.package.string()}});
        ASSERT_TRUE(reply.is_object()) << reply.dump();
        EXPECT_EQ(reply["count"], c.lines);
        EXPECT_EQ(reply["files"].size(), c.lines) << "a refused file is not named as read";
        if (c.lines == 0) {
            EXPECT_EQ(reply.dump().find(kOutsideSecret), std::string::npos) << reply.dump();
        }
    }

    // Nor is anything written through the links: the call naming a linked song leaves the outside file alone.
    EXPECT_EQ(tl::test::readText(outside / "actions.jsonl"), foreignLine.dump() + "\n");
}

TEST_F(LinksOutOfRecords, HangReportsNeverListOrReadALinkedReport) {
    const fs::path folder = tl::MainThreadWatchdog::hangFolder();
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    tl::test::writeText(folder / "hang-2026-12-16 10.00.00.txt",
                        "Tonalith 2.0: the main thread was blocked for 3.5 s\n\nsample\n");
    std::this_thread::sleep_for(20ms);  // followed, the link would be the newest report
    const fs::path outside = temp / "private.txt";
    tl::test::writeText(outside, "blocked for 9.5 s " + kOutsideSecret + "\n");
    fs::create_symlink(outside, folder / "hang-2026-12-17 10.00.00.txt");

    const json reply = call("hang_reports", {{"read", true}});
    ASSERT_TRUE(reply.is_object()) << reply.dump();
    EXPECT_EQ(reply["count"], 1);
    ASSERT_EQ(reply["hangs"].size(), 1u);
    EXPECT_EQ(fs::path(reply["hangs"][0]["file"].get<std::string>()).filename(), "hang-2026-12-16 10.00.00.txt");
    EXPECT_EQ(reply["hangs"][0]["seconds"], 3.5);
    EXPECT_EQ(reply["newest"].get<std::string>().find(kOutsideSecret), std::string::npos);
    EXPECT_NE(reply["newest"].get<std::string>().find("blocked for 3.5 s"), std::string::npos)
        << "the ordinary report is read";
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
}
