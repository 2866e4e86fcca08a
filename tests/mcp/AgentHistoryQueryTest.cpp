#include "mcp/AgentHistoryQuery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "HistoryTestSupport.h"
#include "platform/DateText.h"
#include "platform/HostClock.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

using nlohmann::json;
namespace fs = std::filesystem;
using Query = tl::AgentHistory::Query;

namespace {

std::string lineText(const json& line) { return tl::writeJson(line, tl::JsonStyle{.escapeSlash = true}) + "\n"; }

json call(const std::string& tool, const std::string& source = "external", std::optional<std::string> client = {},
          bool ok = true, std::optional<std::string> t = {}) {
    json line = {{"tool", tool}, {"source", source}, {"ok", ok}, {"args", json::object()}};
    if (client) line["client"] = *client;
    if (t) line["t"] = *t;
    return line;
}

void writeLines(const fs::path& file, const std::vector<json>& lines, const std::string& extra = "") {
    std::string text;
    for (const auto& line : lines) text += lineText(line);
    tl::test::writeText(file, text + extra);
}

std::vector<int64_t> numbers(const std::vector<json>& lines) {
    std::vector<int64_t> n;
    for (const auto& line : lines) n.push_back(line["n"].get<int64_t>());
    return n;
}

std::vector<std::string> names(const std::vector<fs::path>& files) {
    std::vector<std::string> result;
    for (const auto& file : files) result.push_back(file.filename().string());
    return result;
}

std::string daysAgo(int days) { return tl::AgentHistory::dayName(tl::now() - std::chrono::hours(24 * days)); }

class HistoryQuery : public ::testing::Test {
protected:
    void SetUp() override { history.setHistoryFolder(temp / "History"); }
    fs::path day(int back) const { return temp / "History" / (daysAgo(back) + ".jsonl"); }

    tl::test::TempFolder temp;
    tl::AgentHistory& history = tl::AgentHistory::shared();
};

}  // namespace

TEST_F(HistoryQuery, FiltersNumbersAndLimitsTheLinesOfAFile) {
    const std::string recent = tl::iso8601Text(tl::now());
    writeLines(day(0), {call("sound_list", "external", "Claude Desktop", true, "2020-01-01T00:00:00Z"),
                        call("sound_find", "vessa", "Vessa", false, recent),
                        call("sound_list", "replay", "history_replay", true, recent),
                        json::array({1, 2}),  // not an object: counted, never returned
                        call("sound_list", "external", std::nullopt, true, recent),
                        call("sound_list", "external", "claude-code", true)},  // no time: passes "since"
               "\n\n");
    struct Case {
        const char* name;
        Query query;
        std::vector<int64_t> n;
        int64_t matched;
    };
    Query all, tool, clientUpper, clientPart, source, ok, since, keep, limited;
    tool.tool = "sound_find";
    clientUpper.client = "CLAUDE";
    clientPart.client = "code";
    source.source = "external";
    ok.okOnly = true;
    since.since = tl::now() - std::chrono::hours(1);
    keep.keep = [](const json& line) { return line["n"].get<int64_t>() % 2 == 1 && line["file"] == daysAgo(0) + ".jsonl"; };
    limited.limit = 2;
    limited.source = "external";
    const Case cases[] = {
        {"everything", all, {1, 2, 3, 5, 6}, 5},
        {"one tool", tool, {2}, 1},
        {"client ignoring case", clientUpper, {1, 6}, 2},
        {"part of a client's name", clientPart, {6}, 1},
        {"source", source, {1, 5, 6}, 3},
        {"calls that worked", ok, {1, 3, 5, 6}, 4},
        {"since", since, {2, 3, 5, 6}, 4},
        {"keep", keep, {1, 3, 5}, 3},
        {"the newest within the limit", limited, {5, 6}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = history.query(c.query);
        EXPECT_EQ(numbers(result.lines), c.n);
        EXPECT_EQ(result.matched, c.matched);
        EXPECT_EQ(names(result.files), std::vector<std::string>{daysAgo(0) + ".jsonl"});
    }
    const auto lines = history.query(all).lines;
    EXPECT_EQ(lines[0]["file"], daysAgo(0) + ".jsonl");
    EXPECT_EQ(lines[0]["tool"], "sound_list") << "the stored object is returned whole";
}

TEST_F(HistoryQuery, PicksDayFilesByWindowDayOrAll) {
    for (int back : {0, 1, 3}) writeLines(day(back), {call("tool" + std::to_string(back))});
    tl::test::writeText(temp / "History/notes.txt", "not a day file");
    tl::test::writeText(temp / "History/bad.jsonl", "\xff\xfe\n");  // not UTF-8: skipped, not listed
    const auto filesOf = [&](Query query) { return names(history.query(query).files); };
    Query today, window, wide, all, one, slash, sinceYesterday, allSince;
    today.days = 0;
    window.days = 2;
    wide.days = 365;
    all.day = "all";
    one.day = daysAgo(3);
    slash.day = "../History/" + daysAgo(0);
    sinceYesterday.since = tl::now() - std::chrono::hours(24);
    allSince.day = "all";
    allSince.since = tl::now() + std::chrono::hours(1);
    EXPECT_EQ(filesOf(today), std::vector<std::string>{daysAgo(0) + ".jsonl"});
    EXPECT_EQ(filesOf(window), (std::vector<std::string>{daysAgo(1) + ".jsonl", daysAgo(0) + ".jsonl"}));
    EXPECT_EQ(filesOf(wide),
              (std::vector<std::string>{daysAgo(3) + ".jsonl", daysAgo(1) + ".jsonl", daysAgo(0) + ".jsonl"}));
    EXPECT_EQ(filesOf(all),
              (std::vector<std::string>{daysAgo(3) + ".jsonl", daysAgo(1) + ".jsonl", daysAgo(0) + ".jsonl"}))
        << "every day file in date order";
    EXPECT_EQ(filesOf(one), std::vector<std::string>{daysAgo(3) + ".jsonl"});
    EXPECT_TRUE(filesOf(slash).empty());
    EXPECT_EQ(filesOf(sinceYesterday), std::vector<std::string>{daysAgo(0) + ".jsonl"})
        << "since never reaches further back than days";
    const auto allLines = history.query(allSince);
    EXPECT_EQ(allLines.files.size(), 3u) << "with every day, since filters lines only";
    EXPECT_EQ(allLines.lines.size(), 3u) << "lines without a time stay";
}

TEST_F(HistoryQuery, ASongsQueryReadsOnlyItsOwnRecord) {
    writeLines(day(0), {call("day_tool")});
    const fs::path song = temp / "Song.tlproject";
    Query query;
    query.project = song;
    auto result = history.query(query);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_TRUE(result.files.empty()) << "a record never written is not listed";
    writeLines(song / "History/actions.jsonl", {call("project_mix")});
    result = history.query(query);
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_EQ(result.lines[0]["file"], "actions.jsonl");
    EXPECT_EQ(result.files, std::vector<fs::path>{song / "History/actions.jsonl"});
}

TEST_F(HistoryQuery, TailReadsOnlyTheEndOfALongRecordAndNumbersItTheSame) {
    std::vector<json> lines;
    for (int i = 1; i <= 10000; ++i) {
        json line = call("step");
        line["i"] = i;
        line["pad"] = std::string(40, 'p');  // about 1 MB in all: several windows
        lines.push_back(line);
    }
    writeLines(day(0), lines, R"({"tool":"cut off by a crash"})");  // no final newline
    Query tail;
    tail.tail = true;
    tail.limit = 20;
    const auto fromTail = history.query(tail);
    ASSERT_EQ(fromTail.lines.size(), 20u);
    EXPECT_EQ(fromTail.lines.front()["n"], 9981);
    EXPECT_EQ(fromTail.lines.back()["n"], 10000);
    EXPECT_EQ(fromTail.lines.back()["i"], 10000) << "the line without a newline is never read from the end";
    EXPECT_EQ(fromTail.matched, 20);

    Query whole;
    whole.limit = 21;
    const auto fromWhole = history.query(whole);
    ASSERT_EQ(fromWhole.lines.size(), 21u);
    EXPECT_EQ(fromWhole.lines.back()["n"], 10001) << "whole-file reading takes the cut line";
    EXPECT_EQ(fromWhole.lines[0], fromTail.lines[0]) << "the same line carries the same n";

    Query big;
    big.tail = true;
    big.limit = 9000;  // more than the first window holds: the window grows
    const auto grown = history.query(big);
    ASSERT_EQ(grown.lines.size(), 9000u);
    EXPECT_EQ(grown.lines.front()["n"], 1001);
    EXPECT_EQ(grown.lines.front()["i"], 1001);
}

TEST_F(HistoryQuery, TailStopsAtTheFilesThatHoldEnough) {
    writeLines(day(2), {call("old")});
    writeLines(day(1), {call("a"), call("b")});
    writeLines(day(0), {call("c")});
    Query query;
    query.days = 3;
    query.tail = true;
    query.limit = 3;
    const auto result = history.query(query);
    EXPECT_EQ(names(result.files), (std::vector<std::string>{daysAgo(1) + ".jsonl", daysAgo(0) + ".jsonl"}));
    ASSERT_EQ(result.lines.size(), 3u);
    EXPECT_EQ(result.lines[0]["tool"], "a");
    EXPECT_EQ(result.lines[2]["tool"], "c");
}

TEST(HistoryTailWindow, KeepsWholeLinesAndCountsNewlinesFromWhereItLeftOff) {
    tl::test::TempFolder temp;
    tl::test::writeText(temp / "f", "one\ntwo\nthree\nfour");
    const int fd = ::open((temp / "f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto all = tl::readTailWindow(fd, 0, 18);
    EXPECT_EQ(all.text, "one\ntwo\nthree\n");
    EXPECT_EQ(all.end, 14u);
    const auto cut = tl::readTailWindow(fd, 5, 18);
    EXPECT_EQ(cut.text, "three\n") << "the first, probably cut, line is dropped";
    const auto none = tl::readTailWindow(fd, 15, 18);
    EXPECT_EQ(none.text, "");
    EXPECT_EQ(none.end, 15u);
    ::close(fd);

    EXPECT_EQ(tl::countLines(temp / "f", 8), 2u);
    std::ofstream(temp / "f", std::ios::app) << "\nfive\n";
    EXPECT_EQ(tl::countLines(temp / "f", 1000), 5u) << "continued from the cached count";
    EXPECT_EQ(tl::countLines(temp / "f", 4), 1u) << "an offset before the cached one counts afresh";
    EXPECT_FALSE(tl::countLines(temp / "missing", 10));
}

TEST(HistoryQueryArguments, ReadsEachArgumentOnlyWithItsType) {
    tl::test::TempFolder temp;
    auto& history = tl::AgentHistory::shared();
    const fs::path song = temp / "Projects/Song.tlproject";
    tl::test::writeText(song / "project.json", "{}");
    tl::AgentHistory::SongServices services;
    services.projectsFolder = [&temp] { return std::optional<fs::path>(temp / "Projects"); };
    history.setSongServices(services);

    struct Case {
        const char* name;
        json arguments;
        int days;
        int64_t limit;
    };
    const Case cases[] = {
        {"defaults", json::object(), 1, 50},
        {"zero days and limit", {{"days", 0}, {"limit", 0}}, 1, 1},
        {"negative days", {{"days", -4}}, 1, 50},
        {"too many", {{"days", 1000}, {"limit", 10000}}, 365, 500},
        {"huge", {{"days", 18446744073709551615ull}, {"limit", 18446744073709551615ull}}, 365, 500},
        {"text and fraction ignored", {{"days", "3"}, {"limit", 2.5}}, 1, 50},
        {"in range", {{"days", 7}, {"limit", 20}}, 7, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Query query = history.queryFromArguments(c.arguments);
        EXPECT_EQ(query.days, c.days);
        EXPECT_EQ(query.limit, c.limit);
    }

    const Query full = history.queryFromArguments({{"project", "Song"},
                                                   {"day", "2026-10-08"},
                                                   {"since", "2026-10-08T19:31:03+02:00"},
                                                   {"tool", "t"},
                                                   {"client", "c"},
                                                   {"source", "s"},
                                                   {"ok", true}});
    EXPECT_EQ(full.project, song);
    EXPECT_EQ(full.day, "2026-10-08");
    EXPECT_EQ(full.since, tl::parseIso8601("2026-10-08T17:31:03Z"));
    EXPECT_EQ(full.tool, "t");
    EXPECT_EQ(full.client, "c");
    EXPECT_EQ(full.source, "s");
    EXPECT_TRUE(full.okOnly);
    const Query empty = history.queryFromArguments({{"tool", ""}, {"ok", false}, {"day", 5}});
    EXPECT_FALSE(empty.tool);
    EXPECT_FALSE(empty.okOnly);
    EXPECT_FALSE(empty.day);

    const auto failure = [&](const json& arguments) {
        try {
            history.queryFromArguments(arguments);
        } catch (const tl::MCPToolError& error) {
            return error.message();
        }
        return std::string("no failure");
    };
    EXPECT_EQ(failure({{"since", "yesterday"}}), "since: an ISO 8601 time, like 2026-10-08T17:31:03Z");
    EXPECT_EQ(failure({{"project", "Nothing"}}),
              "no project matching 'Nothing' \u2014 project_save {title} makes one (project_add_track with create: "
              "true does it for you); project_list lists them");
}
