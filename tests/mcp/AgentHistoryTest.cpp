#include "mcp/AgentHistory.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/HostClock.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

using nlohmann::json;

namespace {
std::vector<json> linesOf(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(*tl::parseJson(line));
    return lines;
}
}  // namespace

TEST(AgentHistory, AppendsOneLinePerCallToTheDayFile) {
    tl::test::TempFolder temp;
    auto& history = tl::AgentHistory::shared();
    history.record("external", "nobody", "lost", json::object(), true, 1);  // no folder yet: dropped
    ASSERT_TRUE(history.flush(5));
    history.setHistoryFolder(temp / "History");

    history.record("app", std::string("watchdog"), "main_thread_blocked", {{"file", "/a/b.txt"}, {"seconds", 2.5}},
                   false, 2500, std::nullopt, std::string("the main thread was blocked\nsecond line"));
    history.record("external", std::string(""), "sound_list", json::array(), true, 7, std::string(8001, 'r'));
    history.record("external", std::nullopt, "sound_find", {{"name", "\xff"}}, true, 1);
    ASSERT_TRUE(history.flush(5));

    const auto file = temp / "History" / (tl::AgentHistory::dayName(tl::now()) + ".jsonl");
    const std::string text = tl::test::readText(file);
    EXPECT_NE(text.find("\\/a\\/b.txt"), std::string::npos) << "slashes are escaped";
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 3u) << text;

    EXPECT_EQ(lines[0]["seq"], 2);  // the dropped line still took its number
    EXPECT_EQ(lines[0]["session"], history.session());
    EXPECT_EQ(lines[0]["source"], "app");
    EXPECT_EQ(lines[0]["client"], "watchdog");
    EXPECT_EQ(lines[0]["tool"], "main_thread_blocked");
    EXPECT_EQ(lines[0]["args"], json({{"file", "/a/b.txt"}, {"seconds", 2.5}}));
    EXPECT_EQ(lines[0]["ok"], false);
    EXPECT_EQ(lines[0]["ms"], 2500);
    EXPECT_EQ(lines[0]["error"], "the main thread was blocked\nsecond line");
    EXPECT_FALSE(lines[0].contains("result"));
    EXPECT_EQ(lines[0]["t"].get<std::string>().size(), 20u);
    EXPECT_EQ(lines[0]["t"].get<std::string>().back(), 'Z');

    EXPECT_EQ(lines[1]["seq"], 3);
    EXPECT_FALSE(lines[1].contains("client")) << "an empty client adds no key";
    EXPECT_EQ(lines[1]["args"], json::object()) << "arguments that are not an object";
    EXPECT_EQ(lines[1]["result"].get<std::string>().size(), 8000u);
    EXPECT_EQ(lines[1]["resultTruncated"], true);
    EXPECT_EQ(lines[1]["resultChars"], 8001);
    EXPECT_EQ(lines[2]["tool"], "sound_find");
    EXPECT_EQ(lines[2]["args"], json::object()) << "arguments that cannot be written as JSON";
}

TEST(AgentHistory, AnUnwritableFolderIsNotAnError) {
    tl::test::TempFolder temp;
    tl::test::writeText(temp / "History", "a file where the folder should be");
    auto& history = tl::AgentHistory::shared();
    history.setHistoryFolder(temp / "History");
    history.record("app", std::nullopt, "x", json::object(), true, 0);
    EXPECT_TRUE(history.flush(5));
}
