#include "mcp/AgentActivityLog.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/HostClock.h"

using nlohmann::json;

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

TEST(AgentActivityLog, AppendStampsEventsAndKeepsTheNewest500) {
    auto& log = tl::AgentActivityLog::shared();
    const auto before = tl::now();
    for (int i = 0; i < 501; ++i) log.append("external", "tool" + std::to_string(i), "", i % 2 == 0, i);
    ASSERT_EQ(log.events().size(), 500u);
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
}
