#include "mcp/AgentHistory.h"

#include <gtest/gtest.h>

#include <ctime>

#include "HistoryTestSupport.h"
#include "platform/HostClock.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

fs::path dayFile(const fs::path& folder, tl::WallClock::time_point at = tl::now()) {
    return folder / (tl::AgentHistory::dayName(at) + ".jsonl");
}

fs::path makeSong(const fs::path& folder) {
    tl::test::writeText(folder / "project.json", "{}");
    return folder;
}

std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

}  // namespace

TEST(AgentHistory, AppendsOneSignedLinePerCallToTheDayFile) {
    tl::test::TempFolder temp;
    tl::test::useHistoryKey("installation key");
    auto& history = tl::AgentHistory::shared();
    history.record(nullptr, "external", "nobody", "lost", json::object(), true, 1);  // no folder yet: dropped
    ASSERT_TRUE(history.flush(5));
    history.setHistoryFolder(temp / "History");

    history.record(nullptr, "app", std::string("watchdog"), "main_thread_blocked",
                   {{"file", "/a/b.txt"}, {"seconds", 2.5}}, false, 2500, std::nullopt,
                   std::string("the main thread was blocked\nsecond line"));
    history.record(nullptr, "external", std::string(""), "sound_list", json::array(), true, 7, std::string(8001, 'r'));
    history.record(nullptr, "external", std::nullopt, "sound_find", {{"name", "\xff"}}, true, 1, std::string(""),
                   std::string(""));
    ASSERT_TRUE(history.flush(5));

    const std::string text = tl::test::readText(dayFile(temp / "History"));
    EXPECT_NE(text.find("\\/a\\/b.txt"), std::string::npos) << "slashes are escaped";
    EXPECT_EQ(text.find(": "), std::string::npos) << "compact";
    const auto lines = tl::test::jsonLines(dayFile(temp / "History"));
    ASSERT_EQ(lines.size(), 3u) << text;

    EXPECT_EQ(keysOf(lines[0]), (std::set<std::string>{"seq", "t", "session", "source", "tool", "args", "ok", "ms",
                                                       "client", "error", "hmac"}));
    EXPECT_EQ(lines[0]["seq"], 2);  // the dropped line still took its number
    EXPECT_EQ(lines[0]["session"], history.session());
    EXPECT_EQ(lines[0]["session"].get<std::string>().size(), 8u);
    EXPECT_EQ(lines[0]["source"], "app");
    EXPECT_EQ(lines[0]["client"], "watchdog");
    EXPECT_EQ(lines[0]["tool"], "main_thread_blocked");
    EXPECT_EQ(lines[0]["args"], json({{"file", "/a/b.txt"}, {"seconds", 2.5}}));
    EXPECT_EQ(lines[0]["ok"], false);
    EXPECT_EQ(lines[0]["ms"], 2500);
    EXPECT_EQ(lines[0]["error"], "the main thread was blocked\nsecond line");
    EXPECT_EQ(lines[0]["t"].get<std::string>().size(), 20u);
    EXPECT_EQ(lines[0]["t"].get<std::string>().back(), 'Z');
    EXPECT_TRUE(tl::AgentHistory::lineIsSigned(lines[0]));

    EXPECT_EQ(lines[1]["seq"], 3);
    EXPECT_FALSE(lines[1].contains("client")) << "an empty client adds no key";
    EXPECT_EQ(lines[1]["args"], json::object()) << "arguments that are not an object";
    EXPECT_EQ(lines[1]["result"].get<std::string>().size(), 8000u);
    EXPECT_EQ(lines[1]["resultTruncated"], true);
    EXPECT_EQ(lines[1]["resultChars"], 8001);

    EXPECT_EQ(lines[2]["args"], json::object()) << "arguments that cannot be written as JSON";
    EXPECT_EQ(lines[2]["result"], "") << "an empty result is kept";
    EXPECT_FALSE(lines[2].contains("error")) << "an empty error adds no key";
    EXPECT_FALSE(lines[2].contains("project"));
    EXPECT_FALSE(lines[2].contains("state"));
}

TEST(AgentHistory, SummarisesRepliesByCharactersAndPicturesBySize) {
    std::string accents;  // 8,000 characters of two code points each
    for (int i = 0; i < 8000; ++i) accents += "e\u0301";
    struct Case {
        const char* name;
        std::string reply;
        json keys;
    };
    const Case cases[] = {
        {"8,000 characters stay whole", std::string(8000, 'x'), {{"result", std::string(8000, 'x')}}},
        {"8,001 are cut",
         std::string(8001, 'x'),
         {{"result", std::string(8000, 'x')}, {"resultTruncated", true}, {"resultChars", 8001}}},
        {"characters as a person sees them", accents, {{"result", accents}}},
        {"picture with a caption",
         R"({"__png_base64":"QUJDRA==","text":"a plot"})",
         {{"result", {{"image", "png, 6 bytes"}, {"text", "a plot"}}}}},
        {"picture whose caption is not text", R"({"__png_base64":"QUJD","text":3})",
         {{"result", {{"image", "png, 3 bytes"}}}}},
        {"marker that is not a picture", R"({"__png_base64":5})", {{"result", R"({"__png_base64":5})"}}},
        {"prose naming the marker", "see __png_base64", {{"result", "see __png_base64"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tl::AgentHistory::resultSummary(c.reply), c.keys);
    }
}

TEST(AgentHistory, CallsAboutASongAlsoGoToItsOwnRecordWithItsState) {
    tl::test::TempFolder temp;
    tl::test::useHistoryKey("installation key");
    auto& history = tl::AgentHistory::shared();
    history.setHistoryFolder(temp / "History");
    const fs::path projects = temp / "Projects";
    const fs::path open = makeSong(projects / "Open Song.tlproject");
    const fs::path named = makeSong(projects / "Named Song.tlproject");
    const fs::path late = makeSong(projects / "Late Song.tlproject");
    std::map<std::string, std::string> fingerprints = {{open.string(), "a1"}, {named.string(), "b1"}};
    std::mutex fingerprintLock;
    tl::AgentHistory::SongServices services;
    services.projectsFolder = [projects] { return std::optional<fs::path>(projects); };
    services.stateHash = [&](const fs::path& song) -> std::optional<std::string> {
        std::lock_guard<std::mutex> guard(fingerprintLock);
        const auto found = fingerprints.find(song.string());
        if (found == fingerprints.end()) return std::nullopt;
        return found->second;
    };
    history.setSongServices(services);
    const auto changeFingerprint = [&](const fs::path& song, std::string value) {
        ASSERT_TRUE(history.flush(5));
        std::lock_guard<std::mutex> guard(fingerprintLock);
        fingerprints[song.string()] = std::move(value);
    };

    // No song named and none open: the day file only.
    history.record(history.mark(json::object()), "external", std::nullopt, "sound_list", json::object(), true, 1);

    // The open song, changed by the call.
    history.setOpenProject(open);
    auto mark = history.mark(json::object());
    EXPECT_EQ(mark->project(), open);
    EXPECT_EQ(mark->sha(), "a1");
    changeFingerprint(open, "a2");
    history.record(mark, "external", std::nullopt, "project_add_track", json::object(), true, 5);

    // A song named by title while another is open, unchanged by the call.
    const json byTitle = {{"project", "Named Song"}};
    history.record(history.mark(byTitle), "vessa", std::string("Vessa"), "project_mix", byTitle, true, 5);

    // A song opened during a call that started with none open.
    history.setOpenProject(std::nullopt);
    mark = history.mark(json::object());
    history.setOpenProject(late);
    changeFingerprint(late, "c1");
    history.record(mark, "external", std::nullopt, "project_open", json::object(), true, 5);
    ASSERT_TRUE(history.flush(5));

    const auto day = tl::test::jsonLines(dayFile(temp / "History"));
    ASSERT_EQ(day.size(), 4u);
    EXPECT_FALSE(day[0].contains("project"));
    EXPECT_FALSE(day[0].contains("state"));
    EXPECT_EQ(day[1]["project"], open.string());
    EXPECT_EQ(day[1]["state"], json({{"changed", true}, {"before", "a1"}, {"after", "a2"}}));
    EXPECT_EQ(day[2]["project"], named.string());
    EXPECT_EQ(day[2]["state"], json({{"changed", false}, {"before", "b1"}, {"after", "b1"}}));
    EXPECT_EQ(day[3]["project"], late.string());
    EXPECT_EQ(day[3]["state"], json({{"changed", true}, {"after", "c1"}}));

    const auto openRecord = tl::test::jsonLines(open / "History/actions.jsonl");
    ASSERT_EQ(openRecord.size(), 1u);
    EXPECT_EQ(openRecord[0], day[1]) << "the same line, signature included";
    const auto namedRecord = tl::test::jsonLines(named / "History/actions.jsonl");
    ASSERT_EQ(namedRecord.size(), 1u);
    EXPECT_EQ(namedRecord[0]["tool"], "project_mix");
    EXPECT_EQ(tl::test::jsonLines(late / "History/actions.jsonl").size(), 1u);
}

TEST(AgentHistory, ASongsRecordIsNeverWrittenThroughALinkOutOfTheSong) {
    tl::test::TempFolder temp;
    tl::test::useHistoryKey("installation key");
    auto& history = tl::AgentHistory::shared();
    history.setHistoryFolder(temp / "History");
    const fs::path song = makeSong(temp / "Linked.tlproject");
    fs::create_directories(temp / "Elsewhere");
    fs::create_symlink(temp / "Elsewhere", song / "History");
    history.record(nullptr, "external", std::nullopt, "project_mix", {{"project", song.string()}}, true, 1);
    ASSERT_TRUE(history.flush(5));
    EXPECT_FALSE(fs::exists(temp / "Elsewhere/actions.jsonl"));
    const auto day = tl::test::jsonLines(dayFile(temp / "History"));
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0]["project"], song.string()) << "the day line still names the song";
}

TEST(AgentHistory, NamesSongsByPathOrTitle) {
    tl::test::TempFolder temp;
    auto& history = tl::AgentHistory::shared();
    const fs::path projects = temp / "Projects";
    const fs::path song = makeSong(projects / "a-b Mix.tlproject");
    const fs::path untitled = makeSong(projects / "Untitled.tlproject");
    fs::create_directories(projects / "Empty.tlproject");  // no project.json: not a song
    tl::AgentHistory::SongServices services;
    services.projectsFolder = [projects] { return std::optional<fs::path>(projects); };
    history.setSongServices(services);
    tl::test::ScopedEnv home("HOME", temp.path().c_str());
    struct Case {
        const char* name;
        json arguments;
        std::optional<fs::path> song;
    };
    const Case cases[] = {
        {"path", {{"project", song.string()}}, song},
        {"path with a trailing slash", {{"project", song.string() + "/"}}, song},
        {"path from home", {{"project", "~/Projects/a-b Mix.tlproject"}}, song},
        {"title with a slash, padded", {{"project", "  a/b Mix\n"}}, song},
        {"title with a colon", {{"project", "a:b Mix"}}, song},
        {"blank title", {{"project", "   "}}, untitled},
        {"folder without project.json", {{"project", (projects / "Empty.tlproject").string()}}, std::nullopt},
        {"unknown title", {{"project", "Nothing"}}, std::nullopt},
        {"empty text", {{"project", ""}}, std::nullopt},
        {"not text", {{"project", 3}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(history.projectFromArguments(c.arguments), c.song);
    }
}

TEST(AgentHistory, AnAgentIsActiveWhileACallRunsAndBrieflyAfterAWrite) {
    auto clock = std::make_shared<tl::WallClock::time_point>(tl::WallClock::now());
    tl::setNowSourceForTesting([clock] { return *clock; });
    tl::test::useHistoryKey("installation key");
    const auto advance = [&](int seconds) { *clock += std::chrono::seconds(seconds); };
    auto& history = tl::AgentHistory::shared();
    EXPECT_FALSE(history.agentActive());

    auto mark = history.mark(json::object());
    EXPECT_TRUE(mark->held());
    EXPECT_TRUE(history.agentActive());
    history.record(mark, "external", std::nullopt, "project_list", json::object(), true, 1);
    EXPECT_FALSE(mark->held());
    EXPECT_FALSE(history.agentActive()) << "a read-only call leaves no trace of acting";
    history.record(nullptr, "external", std::nullopt, "loudness", json::object(), true, 1);
    EXPECT_FALSE(history.agentActive());

    history.record(nullptr, "external", std::nullopt, "history_replay", json::object(), true, 1);
    EXPECT_TRUE(history.agentActive());
    advance(2);
    EXPECT_FALSE(history.agentActive());

    history.record(nullptr, "you", std::string("Mac"), "knobs.turn", json::object(), true, 1);
    EXPECT_FALSE(history.agentActive()) << "the person's own edits are not an agent acting";

    mark = history.mark(json::object());
    advance(119);
    EXPECT_TRUE(history.agentActive());
    advance(1);
    EXPECT_FALSE(history.agentActive()) << "a call in flight for 120 seconds no longer counts";
    mark.reset();  // discarded unfinished: finished then

    mark = history.mark(json::object());
    mark.reset();
    EXPECT_FALSE(history.agentActive());
    ASSERT_TRUE(history.flush(5));
    tl::setNowSourceForTesting(nullptr);
}

TEST(AgentHistory, EachLineGoesToTheFileOfItsLocalDay) {
    tl::test::ScopedEnv zone("TZ", "XST+5");  // five hours behind UTC
    ::tzset();
    tl::test::TempFolder temp;
    tl::test::useHistoryKey("installation key");
    auto& history = tl::AgentHistory::shared();
    history.setHistoryFolder(temp / "History");
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 9;
    local.tm_mday = 8;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    local.tm_isdst = 0;
    const auto beforeMidnight = tl::WallClock::from_time_t(std::mktime(&local));
    const auto afterMidnight = beforeMidnight + std::chrono::seconds(2);
    tl::setNowSourceForTesting([beforeMidnight] { return beforeMidnight; });
    history.record(nullptr, "external", std::nullopt, "a", json::object(), true, 1);
    tl::setNowSourceForTesting([afterMidnight] { return afterMidnight; });
    history.record(nullptr, "external", std::nullopt, "b", json::object(), true, 1);
    ASSERT_TRUE(history.flush(5));
    tl::setNowSourceForTesting(nullptr);

    const auto first = tl::test::jsonLines(temp / "History/2026-10-08.jsonl");
    const auto second = tl::test::jsonLines(temp / "History/2026-10-09.jsonl");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0]["t"], "2026-10-09T04:59:59Z");
    EXPECT_EQ(second[0]["t"], "2026-10-09T05:00:01Z");
}

TEST(AgentHistory, AnUnwritableFolderIsNotAnError) {
    tl::test::TempFolder temp;
    tl::test::useHistoryKey("installation key");
    tl::test::writeText(temp / "History", "a file where the folder should be");
    auto& history = tl::AgentHistory::shared();
    history.setHistoryFolder(temp / "History");
    history.record(nullptr, "app", std::nullopt, "x", json::object(), true, 0);
    EXPECT_TRUE(history.flush(5));
}

TEST(AgentHistory, ASignatureCoversEveryPartOfTheLine) {
    tl::test::useHistoryKey("installation key");
    const json line = {{"seq", 1}, {"t", "2026-10-08T17:31:03Z"}, {"session", "ABCDEF12"}, {"source", "external"},
                       {"tool", "render"}, {"args", {{"path", "/a/b.wav"}, {"gain", -0.0}, {"n", 1e300}}},
                       {"ok", true}, {"ms", 3}};
    const auto signedLine = tl::parseJson(tl::AgentHistory::signedLineText(line));
    ASSERT_TRUE(signedLine);
    EXPECT_TRUE(tl::AgentHistory::lineIsSigned(*signedLine));
    json numbered = *signedLine;
    numbered["n"] = 7;
    numbered["file"] = "2026-10-08.jsonl";
    EXPECT_TRUE(tl::AgentHistory::lineIsSigned(numbered)) << "the numbering a query adds is not part of it";

    json altered = *signedLine;
    altered["args"]["path"] = "/etc/passwd";
    json unsigned_ = *signedLine;
    unsigned_.erase("hmac");
    json extra = *signedLine;
    extra["client"] = "someone";
    for (const auto* forged : {&altered, &unsigned_, &extra}) EXPECT_FALSE(tl::AgentHistory::lineIsSigned(*forged));

    tl::test::useHistoryKey("another installation");
    EXPECT_FALSE(tl::AgentHistory::lineIsSigned(*signedLine));
}

TEST(AgentHistory, OversizedArgumentsAreClippedToAFewKilobytes) {
    const std::string huge(20 << 20, 'a');
    json manyKeys = json::object();
    for (int i = 0; i < 40; ++i) manyKeys["k" + std::to_string(i)] = std::string(400, 'b');
    struct Case {
        const char* name;
        json arguments;
        json args;        // what the line keeps
        bool truncated;
    };
    const Case cases[] = {
        {"small arguments stay whole", {{"path", "/a.wav"}, {"list", {1, 2, 3}}}, {{"path", "/a.wav"}, {"list", {1, 2, 3}}},
         false},
        {"a huge text keeps its first 500 characters", {{"text", huge}, {"gain", 2}},
         {{"text", std::string(500, 'a')}, {"gain", 2}}, true},
        {"a long list keeps its first 50 elements, nested texts clipped too",
         {{"files", json(std::vector<std::string>(3000, "x"))}, {"deep", {{"text", huge}}}},
         {{"files", json(std::vector<std::string>(50, "x"))}, {"deep", {{"text", std::string(500, 'a')}}}}, true},
        {"still too large when clipped: nothing kept", manyKeys, json::object(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json keys = tl::AgentHistory::argumentsSummary(c.arguments);
        EXPECT_EQ(keys["args"], c.args);
        EXPECT_EQ(keys.contains("argsTruncated"), c.truncated);
        if (c.truncated) {
            EXPECT_EQ(keys["argsBytes"], c.arguments.dump().size());
        }
    }

    // A 20 MB argument recorded for real: a short line, signed over what it holds.
    tl::test::TempFolder temp;
    tl::test::useHistoryKey("installation key");
    auto& history = tl::AgentHistory::shared();
    history.setHistoryFolder(temp / "History");
    history.record(nullptr, "external", std::nullopt, "file_write", {{"text", huge}}, true, 1, std::string("ok"));
    ASSERT_TRUE(history.flush(10));
    EXPECT_LT(fs::file_size(dayFile(temp / "History")), 2000u);
    const auto lines = tl::test::jsonLines(dayFile(temp / "History"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["argsTruncated"], true);
    EXPECT_TRUE(tl::AgentHistory::lineIsSigned(lines[0]));
    EXPECT_TRUE(tl::AgentHistory::argumentsClipped(lines[0]));
}

TEST(AgentHistory, HistoryFilesAreReadableByTheirOwnerOnly) {
    tl::test::TempFolder temp;
    tl::test::useHistoryKey("installation key");
    const auto modeOf = [](const fs::path& path) {
        return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
    };
    fs::create_directories(temp / "Documents");
    fs::permissions(temp / "Documents", static_cast<fs::perms>(0755));
    // A song whose record an earlier version made readable by everyone.
    const fs::path song = makeSong(temp / "Shared.tlproject");
    tl::test::writeText(song / "History/actions.jsonl", "");
    fs::permissions(song, static_cast<fs::perms>(0755));
    fs::permissions(song / "History", static_cast<fs::perms>(0755));
    fs::permissions(song / "History/actions.jsonl", static_cast<fs::perms>(0644));

    auto& history = tl::AgentHistory::shared();
    history.setHistoryFolder(temp / "Documents/Tonalith/History");
    history.record(nullptr, "external", std::nullopt, "project_mix", {{"project", song.string()}}, true, 1);
    ASSERT_TRUE(history.flush(5));

    struct Case {
        const char* name;
        fs::path path;
        unsigned mode;
    };
    const Case cases[] = {
        {"day file", dayFile(temp / "Documents/Tonalith/History"), 0600},
        {"history folder it made", temp / "Documents/Tonalith/History", 0700},
        {"folder on the way it made", temp / "Documents/Tonalith", 0700},
        {"the person's own folder is left as it is", temp / "Documents", 0755},
        {"song's record", song / "History/actions.jsonl", 0600},
        {"song's History folder", song / "History", 0700},
        {"the song package itself is left as it is", song, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modeOf(c.path), c.mode);
    }
    EXPECT_EQ(tl::test::jsonLines(song / "History/actions.jsonl").size(), 1u);
}
