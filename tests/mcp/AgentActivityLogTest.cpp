#include "mcp/AgentActivityLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "HistoryTestSupport.h"
#include "platform/DateText.h"
#include "platform/HostClock.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the main queue until the file's delayed save has landed.
bool waitForFile(const fs::path& file) {
    return tl::runMainQueueUntil([&] { return fs::exists(file); }, 6s);
}

ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
}

json stored(const fs::path& file) {
    auto value = tl::parseJson(tl::test::readText(file));
    return value ? *value : json();
}

}  // namespace

TEST(AgentArgumentSummary, RendersEachKindOfValueAndClipsByCharacters) {
    const std::string w48(48, 'w');
    // "a: " + 48, ", b: " + 48, ", c: " + n: exactly 120 characters for n = 11.
    const std::string exact = "a: " + w48 + ", b: " + w48 + ", c: " + std::string(11, 'c');
    const std::string over = "a: " + w48 + ", b: " + w48 + ", c: " + std::string(12, 'c');
    std::string decomposed;  // "é" as e + combining accent: one character each
    for (int i = 0; i < 48; ++i) decomposed += "e\u0301";
    struct Case {
        const char* name;
        json arguments;
        std::string summary;
    };
    const Case cases[] = {
        {"no arguments", json::object(), ""},
        {"sorted by key", {{"b", 2}, {"a", "x"}}, "a: x, b: 2"},
        {"path shortened", {{"path", "/Sounds/kick.wav"}}, "path: kick.wav"},
        {"trailing slash", {{"folder", "/Sounds/Drums/"}}, "folder: Drums"},
        {"list counted", {{"files", {1, 2, 3}}}, "files: [3 items]"},
        {"nested object and null", {{"o", {{"x", 1}}}, {"z", nullptr}}, "o: \u2026, z: \u2026"},
        {"booleans and numbers", {{"a", true}, {"b", false}, {"c", 2.5}, {"d", -7}}, "a: 1, b: 0, c: 2.5, d: -7"},
        {"value of 48 stays", {{"v", w48}}, "v: " + w48},
        {"value of 49 is cut", {{"v", w48 + "w"}}, "v: " + std::string(45, 'w') + "\u2026"},
        {"characters as seen", {{"v", decomposed}}, "v: " + decomposed},
        {"summary of 120 stays", {{"a", w48}, {"b", w48}, {"c", std::string(11, 'c')}}, exact},
        {"summary of 121 is cut", {{"a", w48}, {"b", w48}, {"c", std::string(12, 'c')}}, over.substr(0, 117) + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tl::agentArgumentSummary(c.arguments), c.summary);
    }
}

TEST(AgentActivityLog, AFailedCallsSummaryCarriesTheStartOfItsError) {
    const std::string long300(300, 'e');
    struct Case {
        const char* name;
        json arguments;
        bool ok;
        std::optional<std::string> error;
        std::string summary;
    };
    const Case cases[] = {
        {"no arguments", json::object(), false, "file not found", "\u2014 file not found"},
        {"with arguments", {{"path", "/Sounds/kick.wav"}}, false, "file not found", "path: kick.wav \u2014 file not found"},
        {"success never carries an error", {{"path", "/a"}}, true, "ignored", "path: a"},
        {"empty error", {{"path", "/a"}}, false, "", "path: a"},
        {"no error", {{"path", "/a"}}, false, std::nullopt, "path: a"},
        {"only 200 characters of an error", json::object(), false, long300, "\u2014 " + std::string(200, 'e')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tl::AgentActivityLog::eventSummary(c.arguments, c.ok, c.error), c.summary);
    }
}

TEST(AgentActivityLog, KeepsTheNewest500AndSavesThemOnceAfterABurst) {
    tl::test::TempFolder temp;
    const fs::path file = temp / "Tonalith/Sessions/current/activity.json";
    tl::AgentActivityLog log(file);
    const auto before = tl::now();
    for (int i = 0; i < 501; ++i) log.append("external", "tool" + std::to_string(i), "/a/b", i % 2 == 0, i);
    ASSERT_EQ(log.events().size(), 500u);
    EXPECT_EQ(log.totalCalls(), 501);
    EXPECT_EQ(log.events().front().tool, "tool1");
    EXPECT_EQ(log.events().back().tool, "tool500");
    EXPECT_EQ(log.events().back().durationMs, 500);
    EXPECT_TRUE(log.events().back().ok);
    std::set<std::string> ids;
    for (const auto& e : log.events()) {
        EXPECT_EQ(e.id.size(), 36u);
        EXPECT_GE(e.time, before);
        ids.insert(e.id);
    }
    EXPECT_EQ(ids.size(), 500u);
    EXPECT_FALSE(fs::exists(file)) << "the save waits two seconds";

    ASSERT_TRUE(waitForFile(file));
    const ino_t written = inodeOf(file);
    tl::runMainQueueUntil([] { return false; }, 2500ms);
    EXPECT_EQ(inodeOf(file), written) << "one write for the whole burst";
    const std::string text = tl::test::readText(file);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    const json list = stored(file);
    ASSERT_EQ(list.size(), 500u);
    EXPECT_EQ(list[0]["tool"], "tool1");
    EXPECT_EQ(list[0], json({{"time", tl::iso8601Text(log.events()[0].time)},
                             {"source", "external"},
                             {"tool", "tool1"},
                             {"summary", "/a/b"},
                             {"ok", false},
                             {"durationMs", 1}}));
}

TEST(AgentActivityLog, ComesBackAfterARestartWithoutItsCount) {
    tl::test::TempFolder temp;
    const fs::path file = temp / "activity.json";
    {
        tl::AgentActivityLog log(file);
        log.append("external", "render", "", true, 5);
        log.append("vessa", "sound_find", "q: kick", true, 6);
        log.append("External", "render", "", false, 7);  // another case: not an outside agent
        EXPECT_EQ(log.lastExternal(), log.events()[0].time);
        ASSERT_TRUE(waitForFile(file));
        ASSERT_TRUE(tl::Queue::named("Tonalith.AgentActivityLog.save").syncResult([] { return true; }));
    }
    tl::AgentActivityLog log(file);
    EXPECT_EQ(log.totalCalls(), 0);
    ASSERT_EQ(log.events().size(), 3u);
    EXPECT_EQ(log.events()[1].tool, "sound_find");
    EXPECT_EQ(log.events()[1].summary, "q: kick");
    EXPECT_EQ(log.events()[2].durationMs, 7);
    EXPECT_EQ(log.lastExternal(), tl::parseIso8601(stored(file)[0]["time"].get<std::string>()));
}

TEST(AgentActivityLog, AFileItCannotReadStartsAnEmptyListThatReplacesIt) {
    tl::test::TempFolder temp;
    const fs::path file = temp / "activity.json";
    json many = json::array();
    for (int i = 0; i < 600; ++i)
        many.push_back({{"durationMs", i}, {"ok", true}, {"source", i == 10 ? "external" : "you"}, {"summary", ""},
                        {"time", "2025-03-01T14:05:09Z"}, {"tool", "t" + std::to_string(i)}});
    tl::test::writeText(file, many.dump());
    {
        tl::AgentActivityLog log(file);
        ASSERT_EQ(log.events().size(), 500u);
        EXPECT_EQ(log.events().front().tool, "t100");
        EXPECT_FALSE(log.lastExternal()) << "the outside call was among those dropped";
    }

    json broken = json::array({many[0], many[1]});
    broken[1].erase("durationMs");
    for (const std::string& text : {broken.dump(), std::string("{}"), std::string("not json"),
                                    json::array({{{"durationMs", 1.5}, {"ok", true}, {"source", "a"}, {"summary", ""},
                                                  {"time", "2025-03-01T14:05:09Z"}, {"tool", "t"}}})
                                        .dump()}) {
        SCOPED_TRACE(text);
        tl::test::writeText(file, text);
        tl::AgentActivityLog log(file);
        EXPECT_TRUE(log.events().empty());
    }
    {
        tl::AgentActivityLog log(file);
        log.append("app", "main_thread_blocked", "", false, 2500);
        ASSERT_TRUE(tl::runMainQueueUntil([&] { return stored(file).is_array() && stored(file).size() == 1; }, 6s));
    }
}

TEST(AgentActivityLog, RecordsAFinishedCallEverywhere) {
    tl::test::TempFolder temp;
    tl::test::useHistoryKey("installation key");
    tl::AgentHistory::shared().setHistoryFolder(temp / "History");
    std::vector<std::string> counted;
    tl::AgentActivityLog::setUsageCounter([&](const std::string& key) { counted.push_back(key); });
    auto& log = tl::AgentActivityLog::shared();
    std::vector<size_t> seenBefore;
    auto observation = log.observe([&] { seenBefore.push_back(log.events().size()); });

    const json arguments = {{"path", "/Sounds/kick.wav"}};
    auto mark = tl::AgentHistory::shared().mark(arguments);
    log.recordAgentToolCall("vessa", "Vessa", "sound_open", arguments, false, 12, std::string("file not found"),
                            std::nullopt, mark);
    EXPECT_FALSE(mark->held());
    EXPECT_EQ(counted, std::vector<std::string>{"tool.sound_open"});
    EXPECT_TRUE(log.events().empty()) << "the event lands on the main thread later";
    tl::drainMainQueue();
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_EQ(seenBefore, std::vector<size_t>{0}) << "observers hear of a change before it happens";
    EXPECT_EQ(log.events()[0].source, "vessa");
    EXPECT_EQ(log.events()[0].summary, "path: kick.wav \u2014 file not found");
    EXPECT_EQ(log.events()[0].durationMs, 12);
    EXPECT_FALSE(log.events()[0].ok);
    EXPECT_FALSE(log.lastExternal());

    log.recordAgentToolCall("external", "Claude Desktop", "sound_open", arguments, true, 3, std::nullopt,
                            std::string("opened"), nullptr);
    tl::drainMainQueue();
    EXPECT_EQ(log.lastExternal(), log.events()[1].time);
    EXPECT_EQ(log.totalCalls(), 2);
    observation.reset();
    log.append("you", "knobs.turn", "", true, 0);
    EXPECT_EQ(seenBefore.size(), 2u) << "a dropped observation hears nothing";

    ASSERT_TRUE(tl::AgentHistory::shared().flush(5));
    const auto lines = tl::test::jsonLines(temp / "History" / (tl::AgentHistory::dayName(tl::now()) + ".jsonl"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["client"], "Vessa");
    EXPECT_EQ(lines[0]["error"], "file not found");
    EXPECT_FALSE(lines[0].contains("result"));
    EXPECT_EQ(lines[1]["source"], "external");
    EXPECT_EQ(lines[1]["result"], "opened");
}
