#include "mcp/HistoryTools.h"

#include <gtest/gtest.h>

#include <mutex>

#include "HistoryTestSupport.h"
#include "mcp/AgentActivityLog.h"
#include "mcp/AgentHistory.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

json parsed(const std::string& text) {
    auto value = tl::parseJson(text);
    return value ? *value : json();
}

std::vector<int64_t> stepNumbers(const json& reply) {
    std::vector<int64_t> n;
    for (const auto& step : reply["steps"]) n.push_back(step["n"].get<int64_t>());
    return n;
}

class HistoryTools : public ::testing::Test {
protected:
    void SetUp() override {
        tl::test::useHistoryKey("this installation");
        history.setHistoryFolder(temp / "History");
        tl::AgentActivityLog::setUsageCounter([this](const std::string& key) {
            std::lock_guard<std::mutex> guard(lock);
            counted.push_back(key);
        });
        for (const char* name : {"render", "project_add_track", "flaky"}) {
            catalogue.push_back(tl::MCPTool{name, "", tl::emptyObjectSchema(), [this, name](const tl::MCPArguments& a) {
                                                std::lock_guard<std::mutex> guard(lock);
                                                ran.emplace_back(name, a);
                                                ranAs.push_back(tl::currentTaskContext().author);
                                                if (a.value("fail", false)) throw tl::MCPToolError("it broke");
                                                return std::string("done ") + name;
                                            }});
        }
        finder = [this](const std::string& name) -> std::optional<tl::MCPTool> {
            for (const auto& tool : catalogue) {
                if (tool.name == name) return tool;
            }
            return std::nullopt;
        };
    }

    // Records a finished call of this installation and waits until it is written.
    void recorded(const std::string& tool, const json& args, bool ok = true, const std::string& source = "external",
                  std::optional<std::string> client = std::nullopt) {
        history.record(nullptr, source, client, tool, args, ok, 1, ok ? std::optional<std::string>("r") : std::nullopt,
                       ok ? std::nullopt : std::optional<std::string>("failed"));
        ASSERT_TRUE(history.flush(5));
    }

    json replay(json arguments, const std::function<bool()>& cancelled = {}) {
        if (!arguments.contains("day") && !arguments.contains("project")) arguments["day"] = today;
        return parsed(tl::runReplayTool(arguments, finder, cancelled));
    }

    std::string failureOf(const json& arguments) {
        try {
            tl::runReplayTool(arguments, finder);
        } catch (const tl::MCPToolError& error) {
            return error.message();
        }
        return "no failure";
    }

    fs::path todayFile() const { return temp / "History" / (today + ".jsonl"); }

    tl::test::TempFolder temp;
    tl::AgentHistory& history = tl::AgentHistory::shared();
    const std::string today = tl::AgentHistory::dayName(tl::now());
    std::mutex lock;
    std::vector<std::pair<std::string, json>> ran;
    std::vector<std::string> ranAs;
    std::vector<std::string> counted;
    tl::MCPToolList catalogue;
    tl::ToolFinder finder;
};

}  // namespace

TEST_F(HistoryTools, HistoryRepliesWithTheLinesAndTheirTallies) {
    recorded("render", {{"path", "/a/b.wav"}}, true, "external", "Claude Desktop");
    recorded("render", json::object(), false, "vessa", "Vessa");
    recorded("main_thread_blocked", json::object(), false, "app");
    const std::string text = tl::runHistoryTool(json::object());
    EXPECT_NE(text.find("\\/a\\/b.wav"), std::string::npos);
    const json reply = parsed(text);
    EXPECT_EQ(reply["count"], 3);
    EXPECT_EQ(reply["matched"], 3);
    EXPECT_EQ(reply["folder"], (temp / "History").string());
    EXPECT_EQ(reply["files"], json::array({todayFile().string()}));
    EXPECT_EQ(reply["byTool"], json({{"render", 2}, {"main_thread_blocked", 1}}));
    EXPECT_EQ(reply["byClient"], json({{"Claude Desktop", 1}, {"Vessa", 1}, {"app", 1}}));
    EXPECT_EQ(reply["lines"][0]["n"], 1);
    EXPECT_EQ(reply["lines"][0]["file"], today + ".jsonl");
    EXPECT_FALSE(reply.contains("note"));
    EXPECT_FALSE(reply.contains("project"));

    EXPECT_EQ(parsed(tl::runHistoryTool({{"tool", "nothing"}}))["note"], "nothing recorded for that query");
    const fs::path song = temp / "Song.tlproject";
    tl::test::writeText(song / "project.json", "{}");
    const json forSong = parsed(tl::runHistoryTool({{"project", song.string()}}));
    EXPECT_EQ(forSong["project"], song.string());
    EXPECT_EQ(forSong["files"], json::array());
    EXPECT_EQ(forSong["note"],
              "nothing recorded for this project yet \u2014 a call that names it, or made while it is open, is recorded");

    const auto tools = tl::historyTools(finder);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].name, "history");
    EXPECT_EQ(tools[1].name, "history_replay");
    EXPECT_EQ(parsed(tools[0].handler({{"limit", 1}}))["count"], 1);
}

TEST_F(HistoryTools, ReplaysOnlyCallsThatWorkedAndNeverReplaysOrHistoryCalls) {
    recorded("render", {{"path", "/a.wav"}});                            // 1
    recorded("render", {{"path", "/b.wav"}}, false);                     // 2 failed
    recorded("history", json::object());                                // 3
    recorded("history_replay", {{"day", today}});                        // 4
    recorded("project_add_track", {{"name", "Bass"}}, true, "replay");   // 5 an earlier replay
    recorded("project_add_track", json::object());                      // 6 stored as {}
    recorded("knobs.turn", {{"knob", 2}}, true, "you", "Mac");           // 7 not a tool now

    const json dry = replay({{"dry", true}});
    EXPECT_EQ(dry["dry"], true);
    EXPECT_EQ(dry["count"], 3);
    EXPECT_EQ(stepNumbers(dry), (std::vector<int64_t>{1, 6, 7}));
    EXPECT_EQ(dry["steps"][0]["args"], json({{"path", "/a.wav"}}));
    EXPECT_EQ(dry["steps"][1]["args"], json::object()) << "arguments exactly as recorded";
    EXPECT_EQ(dry["steps"][1]["tool"], "project_add_track");
    EXPECT_EQ(dry["note"], "nothing ran; call again without dry to run these");
    EXPECT_TRUE(ran.empty());

    json reply = replay({{"continue", true}});
    EXPECT_EQ(reply["ran"], 3);
    EXPECT_EQ(reply["failed"], 1);
    EXPECT_EQ(reply["of"], 3);
    EXPECT_FALSE(reply.contains("stoppedAt"));
    EXPECT_FALSE(reply.contains("unverified"));
    EXPECT_EQ(reply["steps"][0], json({{"n", 1}, {"tool", "render"}, {"ok", true}, {"ms", reply["steps"][0]["ms"]}}));
    EXPECT_EQ(reply["steps"][2], json({{"n", 7}, {"tool", "knobs.turn"}, {"ok", false}, {"error", "no such tool now"}}));
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0], std::make_pair(std::string("render"), json({{"path", "/a.wav"}})));
    EXPECT_EQ(ran[1], std::make_pair(std::string("project_add_track"), json::object()));
    EXPECT_EQ(ranAs, (std::vector<std::string>{"agent:replay:render", "agent:replay:project_add_track"}));
    EXPECT_EQ(counted, (std::vector<std::string>{"tool.render", "tool.project_add_track"}))
        << "a tool missing from the catalogue is not recorded";

    ASSERT_TRUE(history.flush(5));
    const auto lines = tl::test::jsonLines(todayFile());
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[7]["source"], "replay");
    EXPECT_EQ(lines[7]["client"], "history_replay");
    EXPECT_EQ(lines[7]["tool"], "render");
    EXPECT_EQ(lines[7]["result"], "done render");
    EXPECT_EQ(lines[8]["tool"], "project_add_track");
    tl::drainMainQueue();
    const auto& events = tl::AgentActivityLog::shared().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].source, "replay");
    EXPECT_EQ(events[0].summary, "path: a.wav");

    reply = replay({{"tools", {"render", "project_add_track"}}});
    EXPECT_EQ(stepNumbers(reply), (std::vector<int64_t>{1, 6})) << "the replay's own lines are never replayed";
}

TEST_F(HistoryTools, BoundsToolsAndClientsSelectTheSteps) {
    for (int i = 1; i <= 6; ++i)
        recorded(i % 2 ? "render" : "project_add_track", {{"i", i}}, true, "external",
                 i <= 2 ? std::optional<std::string>("Claude Desktop") : std::nullopt);
    struct Case {
        const char* name;
        json arguments;
        std::vector<int64_t> steps;
    };
    const Case cases[] = {
        {"one line", {{"from", 5}, {"to", 5}}, {5}},
        {"from after to", {{"from", 5}, {"to", 4}}, {}},
        {"from only", {{"from", 4}}, {4, 5, 6}},
        {"only some tools", {{"tools", {"project_add_track"}}}, {2, 4, 6}},
        {"skip wins", {{"tools", {"project_add_track"}}, {"skip", {"project_add_track"}}}, {}},
        {"skip", {{"skip", {"render"}}}, {2, 4, 6}},
        {"a list that is not all text is no list", {{"tools", {"render", 3}}}, {1, 2, 3, 4, 5, 6}},
        {"one client", {{"client", "claude"}}, {1, 2}},
        {"fraction for a bound", {{"from", 2.5}}, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json arguments = c.arguments;
        arguments["dry"] = true;
        const json reply = replay(arguments);
        EXPECT_EQ(stepNumbers(reply), c.steps);
        if (c.steps.empty()) {
            EXPECT_EQ(reply["note"], "no replayable steps in that range (only calls that worked are replayed; "
                                     "replays themselves are not)");
        }
    }
    const json none = replay({{"from", 7}});
    EXPECT_EQ(none, json({{"ran", 0}, {"failed", 0}, {"of", 0}, {"steps", json::array()}}));

    EXPECT_EQ(failureOf(json::object()), "say which record: project (a title or path) or day (YYYY-MM-DD)");
    EXPECT_EQ(failureOf({{"day", today}, {"since", "now"}}), "since: an ISO 8601 time, like 2026-10-08T17:31:03Z");
}

TEST_F(HistoryTools, StopsAtTheFirstFailureUnlessToldToContinue) {
    for (int i = 1; i <= 10; ++i) recorded("flaky", {{"i", i}, {"fail", i == 3 || i == 6 || i == 9}});
    json reply = replay({{"continue", true}});
    EXPECT_EQ(reply["ran"], 10);
    EXPECT_EQ(reply["failed"], 3);
    EXPECT_EQ(reply["of"], 10);
    EXPECT_FALSE(reply.contains("stoppedAt"));
    EXPECT_EQ(reply["steps"][2]["error"], "it broke");
    EXPECT_EQ(reply["steps"][2]["ok"], false);
    ASSERT_TRUE(history.flush(5));
    const auto lines = tl::test::jsonLines(todayFile());
    EXPECT_EQ(lines[12]["ok"], false);
    EXPECT_EQ(lines[12]["error"], "it broke");
    tl::drainMainQueue();
    EXPECT_EQ(tl::AgentActivityLog::shared().events()[2].summary, "fail: 1, i: 3 \u2014 it broke");

    ran.clear();
    reply = replay(json::object());
    EXPECT_EQ(reply["ran"], 3);
    EXPECT_EQ(reply["failed"], 1);
    EXPECT_EQ(reply["of"], 10);
    EXPECT_EQ(reply["stoppedAt"], 3);
    EXPECT_EQ(reply["note"], "stopped at the first failure; continue: true runs past one");
    EXPECT_EQ(ran.size(), 3u);

    catalogue.clear();
    reply = replay(json::object());
    EXPECT_EQ(reply["ran"], 1);
    EXPECT_EQ(reply["stoppedAt"], 1);
    EXPECT_EQ(reply["steps"][0]["error"], "no such tool now");

    int asked = 0;
    reply = replay({{"continue", true}}, [&] { return ++asked > 2; });
    EXPECT_EQ(reply["ran"], 2);
    EXPECT_EQ(reply["stoppedAt"], 3);
    EXPECT_EQ(reply["note"], "stopped by Stop before step 3; the steps before it ran");
}

TEST_F(HistoryTools, RunsAtMost5000StepsAtOnce) {
    for (int i = 1; i <= 12000; ++i) history.record(nullptr, "external", std::nullopt, "render", {{"i", i}}, true, 1);
    ASSERT_TRUE(history.flush(30));
    json reply = replay({{"dry", true}});
    EXPECT_EQ(reply["count"], 5000);
    EXPECT_EQ(reply["steps"][0]["n"], 1);
    EXPECT_EQ(reply["steps"][4999]["n"], 5000);
    EXPECT_EQ(reply["capped"],
              "the range holds 12000 steps; only 5,000 run at once \u2014 call again from where this one stops");
    reply = replay({{"dry", true}, {"from", 10001}});
    EXPECT_EQ(reply["count"], 2000);
    EXPECT_EQ(reply["steps"][0]["n"], 10001);
    EXPECT_FALSE(reply.contains("capped"));
}

TEST_F(HistoryTools, NeverRunsLinesThisInstallationDidNotWrite) {
    const fs::path mine = temp / "Mine.tlproject";
    tl::test::writeText(mine / "project.json", "{}");
    for (const char* name : {"Bass", "Drums"})
        recorded("project_add_track", {{"project", mine.string()}, {"name", name}});
    auto lines = tl::test::jsonLines(mine / "History/actions.jsonl");
    ASSERT_EQ(lines.size(), 2u);

    // A package that came from someone else: one line of ours as it was, one with its arguments
    // changed, one without a signature, one signed by another installation.
    json altered = lines[1];
    altered["args"]["name"] = "rm -rf";
    json unsignedLine = lines[1];
    unsignedLine.erase("hmac");
    json foreign = lines[1];
    foreign.erase("hmac");
    tl::test::useHistoryKey("another installation");
    const std::string foreignText = tl::AgentHistory::signedLineText(foreign);
    tl::test::useHistoryKey("this installation");
    const fs::path shared = temp / "Shared.tlproject";
    tl::test::writeText(shared / "project.json", "{}");
    tl::test::writeText(shared / "History/actions.jsonl",
                        tl::writeJson(lines[0], {.escapeSlash = true}) + "\n" +
                            tl::writeJson(altered, {.escapeSlash = true}) + "\n" +
                            tl::writeJson(unsignedLine, {.escapeSlash = true}) + "\n" + foreignText + "\n");

    const json dry = replay({{"project", shared.string()}, {"dry", true}});
    EXPECT_EQ(stepNumbers(dry), std::vector<int64_t>{1});
    EXPECT_EQ(dry["unverified"]["count"], 3);
    EXPECT_EQ(dry["unverified"]["lines"], json({2, 3, 4}));

    const json reply = replay({{"project", shared.string()}, {"continue", true}});
    EXPECT_EQ(reply["ran"], 1);
    EXPECT_EQ(reply["of"], 1);
    EXPECT_EQ(reply["unverified"]["lines"], json({2, 3, 4}));
    EXPECT_FALSE(reply["unverified"]["note"].get<std::string>().empty());
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].second["name"], "Bass");

    const json own = replay({{"project", mine.string()}});
    EXPECT_EQ(own["ran"], 2) << "a replay of one's own record is unchanged";
    EXPECT_FALSE(own.contains("unverified"));
}

TEST_F(HistoryTools, WithoutASecretServiceOnlyThisSessionsLinesReplay) {
    tl::test::useHistoryKey("the key an earlier session kept");
    recorded("render", {{"i", 1}});
    testing::internal::CaptureStderr();
    tl::test::useNoSecretService();
    recorded("render", {{"i", 2}});
    recorded("render", {{"i", 3}});
    const json reply = replay(json::object());
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply["ran"], 2);
    EXPECT_EQ(reply["unverified"]["lines"], json({1}));
    const std::string notice = "[AgentHistory] No Secret Service could keep the key";
    ASSERT_NE(logged.find(notice), std::string::npos) << logged;
    EXPECT_EQ(logged.find(notice, logged.find(notice) + 1), std::string::npos) << "the person is told once";
    EXPECT_FALSE(tl::HistoryKey::shared().persistent());
}

TEST(HistoryKey, KeepsANewKeyInTheSecretStoreAndFindsItAgain) {
    struct FakeStore {
        std::optional<std::string> kept;
        int saves = 0;
    };
    auto store = std::make_shared<FakeStore>();
    const tl::HistoryKey::Store secretService{
        [store] {
            return store->kept ? tl::SecretAnswer{tl::SecretStatus::found, *store->kept, {}}
                               : tl::SecretAnswer{tl::SecretStatus::notFound, {}, {}};
        },
        [store](const std::string& key) {
            ++store->saves;
            store->kept = key;
            return tl::SecretAnswer{tl::SecretStatus::found, {}, {}};
        }};
    auto& key = tl::HistoryKey::shared();
    key.useStore(secretService);
    const std::string tag = key.tag("a line");
    EXPECT_TRUE(key.persistent());
    ASSERT_TRUE(store->kept);
    EXPECT_EQ(store->kept->size(), 64u) << "256 random bits";
    EXPECT_EQ(tag.size(), 64u);

    key.useStore(secretService);  // as in the next launch
    EXPECT_TRUE(key.verify("a line", tag));
    EXPECT_FALSE(key.verify("a line.", tag));
    EXPECT_FALSE(key.verify("a line", tag.substr(1)));
    EXPECT_EQ(store->saves, 1);
}

TEST_F(HistoryTools, NeverReplaysACallWhoseArgumentsWereClipped) {
    recorded("render", {{"text", std::string(100000, 'x')}});
    recorded("render", {{"gain", 1}});

    const json dry = replay({{"dry", true}});
    ASSERT_EQ(dry["steps"].size(), 2u);
    EXPECT_EQ(dry["steps"][0]["argsTruncated"], true) << "the dry run shows which step cannot run";
    EXPECT_FALSE(dry["steps"][1].contains("argsTruncated"));

    const json stopped = replay(json::object());
    EXPECT_EQ(stopped["ran"], 1);
    EXPECT_EQ(stopped["failed"], 1);
    EXPECT_EQ(stopped["stoppedAt"], 1);
    EXPECT_NE(stopped["steps"][0]["error"].get<std::string>().find("arguments were too large to record whole"),
              std::string::npos);
    EXPECT_TRUE(ran.empty()) << "a truncated argument is never handed to the tool";

    const json continued = replay({{"continue", true}, {"from", 1}, {"to", 2}});
    EXPECT_EQ(continued["ran"], 2);
    EXPECT_EQ(continued["failed"], 1);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].second, json({{"gain", 1}}));
}
