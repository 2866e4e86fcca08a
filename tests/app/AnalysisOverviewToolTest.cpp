// analysis_overview as agents meet it: through the catalogue the server serves, and once over
// the real endpoint.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/ToolCatalogue.h"
#include "library/ClassificationStore.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPTestClient.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A small library: sounds at the top, in nested folders, in a hidden folder, behind an iCloud
// placeholder, inside a folder named like a sound and inside an application bundle.
struct Library {
    tl::test::TempFolder root;
    fs::path at(const std::string& relative) const { return root.path() / relative; }

    Library() {
        for (const char* file : {"a.wav", "Drums/Kicks/k1.wav", "Drums/Kicks/k2.wav", "Drums/Snares/Deep/s1.wav",
                                 "Drums/.Kick.wav.icloud", "Drums/.notes.txt.icloud", "Drums/.DS_Store",
                                 ".stuff/hidden.wav", "Loops/Loop.WAV", "Loops/x.wav/inner.aiff", "Loops/readme.txt",
                                 "Synth.app/Contents/inside.wav", "Bass/b1.wav", "Bass/b2.wav", "Bass/b3.wav"}) {
            fs::create_directories(at(file).parent_path());
            tl::test::writeText(at(file), "RIFF");
        }
        auto& store = tl::ClassificationStore::shared();
        for (const char* heard : {"a.wav", "Drums/Kicks/k1.wav", "Drums/Kick.wav", "Bass/b1.wav"})
            store.record(at(heard).string(), {"Drums: Kick", 0.9, std::nullopt, 0, std::nullopt});
    }
};

json row(const char* folder, int files, int analyzed, int percent) {
    return {{"folder", folder}, {"files", files}, {"analyzed", analyzed}, {"unanalyzed", files - analyzed}, {"percent", percent}};
}

std::string call(const tl::MCPTool& tool, const json& arguments) {
    try {
        return tool.handler(arguments);
    } catch (const tl::MCPToolError& e) {
        return std::string("error: ") + e.what();
    }
}

}  // namespace

TEST(AnalysisOverviewTool, AnswersThroughTheCatalogue) {
    Library library;
    tl::test::TempFolder empty;
    const tl::MCPToolList catalogue = tl::assembleToolCatalogue();
    const tl::MCPTool* tool = tl::findTool(catalogue, "analysis_overview");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->inputSchema["required"], json({"folder"}));
    const std::string root = library.root.path().string();

    const json depth1Rows = {row("Bass", 3, 1, 33), row("Drums", 4, 2, 50), row("Loops", 2, 0, 0), row(".stuff", 1, 0, 0)};
    const json depth3Rows = {row("Bass", 3, 1, 33),         row("Drums", 4, 2, 50),         row("Loops", 2, 0, 0),
                             row(".stuff", 1, 0, 0),        row("Drums/Kicks", 2, 1, 50),   row("Drums/Snares", 1, 0, 0),
                             row("Drums/Snares/Deep", 1, 0, 0), row("Loops/x.wav", 1, 0, 0)};
    struct Case { const char* name; json arguments; json expected; };  // a string: the error sentence
    const Case cases[] = {
        {"depth 1 by default", {{"folder", root}},
         {{"folder", root}, {"depth", 1}, {"files", 11}, {"analyzed", 4}, {"unanalyzed", 7}, {"percent", 36},
          {"in_cloud", 1}, {"folders", depth1Rows}}},
        {"depth 0 reads as 1", {{"folder", root}, {"depth", 0}}, {{"depth", 1}, {"folders", depth1Rows}}},
        {"depth -2 reads as 1", {{"folder", root}, {"depth", -2}}, {{"depth", 1}}},
        {"depth as text reads as 1", {{"folder", root}, {"depth", "2"}}, {{"depth", 1}}},
        {"depth 9 reads as 3", {{"folder", root}, {"depth", 9}}, {{"depth", 3}, {"folders", depth3Rows}}},
        {"limit 2 keeps the biggest backlogs", {{"folder", root}, {"limit", 2}},
         {{"folders", {depth1Rows[0], depth1Rows[1]}}, {"files", 11}}},
        {"limit 0 reads as 1", {{"folder", root}, {"limit", 0}}, {{"folders", {depth1Rows[0]}}}},
        {"seconds 0 and a huge limit still walk it all", {{"folder", root}, {"seconds", 0}, {"limit", 10000}},
         {{"folders", depth1Rows}}},
        {"an empty folder", {{"folder", empty.path().string()}},
         {{"files", 0}, {"analyzed", 0}, {"unanalyzed", 0}, {"percent", 0}, {"folders", json::array()},
          {"note", "analyzed = the classifier has heard the file (a category is remembered); the Library's "
                   "right-click \u25b8 Analyze (Classify) or a browse of the folder fills the rest"}}},
        {"no arguments", json::object(), "error: folder: a path"},
        {"an empty folder text", {{"folder", ""}}, "error: folder: a path"},
        {"a folder that is not text", {{"folder", 5}}, "error: folder: a path"},
        {"a file", {{"folder", library.at("a.wav").string()}}, json("error: no folder at " + library.at("a.wav").string())},
        {"nothing there", {{"folder", library.at("gone").string()}}, json("error: no folder at " + library.at("gone").string())},
        {"outside home and drives", {{"folder", "/etc"}},
         "error: folder: /etc: it is outside your home folder and your drives"},
        {"climbing out", {{"folder", root + "/../x"}},
         json("error: folder: " + root + "/../x: it climbs out of a folder with \"..\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = call(*tool, c.arguments);
        if (c.expected.is_string()) {
            EXPECT_EQ(text, c.expected.get<std::string>());
            continue;
        }
        const json reply = json::parse(text);
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(reply[key], value) << key;
        EXPECT_FALSE(reply.contains("scan")) << "a small tree always finishes";
        EXPECT_FALSE(reply.contains("unreadable"));
    }
    // The reply is written compactly with its keys in order.
    const std::string text = call(*tool, {{"folder", empty.path().string()}});
    EXPECT_EQ(text.rfind("{\"analyzed\":0,\"depth\":1,\"files\":0,\"folder\":", 0), 0u) << text;
}

TEST(AnalysisOverviewTool, AnAgentCallsItOverTheEndpoint) {
    Library library;
    auto server = tl::MCPServer::make({});
    server->start(tl::assembleToolCatalogue(), 0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (server->port() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_NE(server->port(), 0);

    tl::test::MCPTestClient client(server->port());
    const auto answered = client.exchange(client.rpc(
        "tools/call", {{"name", "analysis_overview"}, {"arguments", {{"folder", library.root.path().string()}, {"depth", 2}}}}, 1));
    ASSERT_TRUE(answered);
    ASSERT_EQ(answered->json()["result"]["isError"], false) << answered->body;
    const json reply = json::parse(answered->json()["result"]["content"][0]["text"].get<std::string>());
    EXPECT_EQ(reply["files"], 11);
    EXPECT_EQ(reply["analyzed"], 4);
    EXPECT_EQ(reply["folders"][4], row("Drums/Kicks", 2, 1, 50));

    const auto refused = client.exchange(client.rpc("tools/call", {{"name", "analysis_overview"}, {"arguments", json::object()}}, 2));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->json()["result"]["isError"], true);
    EXPECT_EQ(refused->json()["result"]["content"][0]["text"], "folder: a path");
    server.reset();
}
