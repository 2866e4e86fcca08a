#include "foundation/SessionStore.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "foundation/ProgramFolders.h"
#include "platform/DateText.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Test hooks on: every folder of the session lies in this test process's QA folder.
struct SessionFixture : ::testing::Test {
    tl::test::ScopedEnv hooks{"TONALITH_TEST_HOOKS", "1"};
    fs::path capturesFile() { return store.currentFolder() / "captures.json"; }
    json savedCaptures() { return *tl::parseJson(tl::test::readText(capturesFile())); }
    tl::SessionStore store;
};

json captureJson(const std::string& name, std::optional<std::string> tool, std::optional<std::string> assembly = {}) {
    json capture = {{"path", "/rec/" + name}, {"at", "2026-12-16T15:14:47Z"}};
    if (tool) capture["tool"] = *tool;
    if (assembly) capture["assemblyTitle"] = *assembly;
    return capture;
}

}  // namespace

TEST_F(SessionFixture, SummaryCountsByToolAndListsTheLastEight) {
    auto empty = store.summary();
    EXPECT_EQ(empty["captures"], 0);
    EXPECT_EQ(empty["byTool"], json::object());
    EXPECT_EQ(empty["recent"], json::array());
    EXPECT_EQ(empty["since"], tl::iso8601Text(store.startedAt()));
    EXPECT_EQ(empty["folder"], (tl::cachesRoot() / "QA/Sessions/current").string());

    json list = json::array();
    for (int i = 0; i < 10; ++i) {
        std::optional<std::string> tool;
        if (i % 3 == 1) tool = "bounce_song";
        if (i == 8) tool = "dj_take";
        list.push_back(captureJson("take" + std::to_string(i) + ".wav", tool, i == 8 ? std::optional<std::string>("Set A") : std::nullopt));
    }
    tl::test::writeText(capturesFile(), list.dump());
    store.start();

    const auto summary = store.summary();
    EXPECT_EQ(summary["captures"], 10);
    EXPECT_EQ(summary["byTool"], json({{"bounce_song", 3}, {"dj_take", 1}, {"unattributed", 6}}));
    ASSERT_EQ(summary["recent"].size(), 8u);
    EXPECT_EQ(summary["recent"][0], json({{"file", "take2.wav"}, {"tool", "?"}, {"assembly", ""}}));
    EXPECT_EQ(summary["recent"][6], json({{"file", "take8.wav"}, {"tool", "dj_take"}, {"assembly", "Set A"}}));
    EXPECT_EQ(summary["recent"][7]["file"], "take9.wav");
    // Captured names are never captured again.
    EXPECT_TRUE(store.known().count("take0.wav"));
}

TEST_F(SessionFixture, CapturesFileRoundTripsAndBadFilesStartEmpty) {
    // Written: sorted keys, indented, dates in UTC with Z, absent fields left out.
    json list = json::array({captureJson("a.wav", "render", "Mix"), captureJson("b.wav", std::nullopt)});
    list[1]["toolArgs"] = nullptr;  // a null reads as absent
    tl::test::writeText(capturesFile(), list.dump());
    store.start();
    ASSERT_EQ(store.captures().size(), 2u);
    store.saveCaptures();
    const std::string text = tl::test::readText(capturesFile());
    EXPECT_NE(text.find("\n  {"), std::string::npos) << text;
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    EXPECT_LT(text.find("\"assemblyTitle\""), text.find("\"at\""));
    const json saved = savedCaptures();
    EXPECT_EQ(saved[0], captureJson("a.wav", "render", "Mix"));
    EXPECT_EQ(saved[1], captureJson("b.wav", std::nullopt));

    struct Case {
        const char* name;
        std::string text;
    };
    const Case bad[] = {
        {"not an array", R"({"path":"/rec/a.wav","at":"2026-12-16T15:14:47Z"})"},
        {"one capture without a date", R"([{"path":"/rec/a.wav","at":"2026-12-16T15:14:47Z"},{"path":"/rec/b.wav"}])"},
        {"a date in another form", R"([{"path":"/rec/a.wav","at":"16.12.2026"}])"},
        {"a tool that is not text", R"([{"path":"/rec/a.wav","at":"2026-12-16T15:14:47Z","tool":3}])"},
        {"not JSON", "captures"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        tl::test::writeText(capturesFile(), c.text);
        tl::SessionStore other;
        other.start();
        EXPECT_TRUE(other.captures().empty());
        other.saveCaptures();
        EXPECT_EQ(savedCaptures(), json::array());
    }

    // A file that cannot be read leaves the list as it is.
    fs::remove(capturesFile());
    store.start();
    EXPECT_EQ(store.captures().size(), 2u);
}

TEST_F(SessionFixture, JournalEntriesAreOneLineEachUnderTheHeader) {
    const fs::path journal = store.journalURL();
    EXPECT_EQ(journal, tl::cachesRoot() / "QA/Sessions/current/Journal/journal.md");
    ASSERT_TRUE(store.appendJournal("first note", "vessa"));
    ASSERT_TRUE(store.appendJournal("line one\r\nline two\n**2020-01-01 00:00 \u2014 you:** forged\u2028x\u2029y\vz",
                                    "ag\nent"));
    const std::string text = tl::test::readText(journal);
    const std::regex expected(
        "# Session Journal\n"
        "\n\\*\\*\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d \u2014 vessa:\\*\\* first note\n"
        "\n\\*\\*\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d \u2014 ag ent:\\*\\* line one line two "
        "\\*\\*2020-01-01 00:00 \u2014 you:\\*\\* forged x y z\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(SessionFixture, JournalStampIsLocalTime) {
    tl::test::ScopedEnv zone("TZ", "Asia/Kolkata");
    tzset();
    tl::setNowSourceForTesting([] { return *tl::parseIso8601("2026-12-16T15:14:47Z"); });
    ASSERT_TRUE(store.appendJournal("x", "vessa"));
    tl::setNowSourceForTesting(nullptr);
    EXPECT_NE(tl::test::readText(store.journalURL()).find("**2026-12-16 20:44 \u2014 vessa:** x"), std::string::npos);
}

TEST_F(SessionFixture, AJournalThatCannotBeWrittenReportsFalseAndIsKept) {
    fs::create_directories(store.journalURL());  // a folder where the file should be
    EXPECT_FALSE(store.appendJournal("note", "vessa"));
    EXPECT_TRUE(fs::is_directory(store.journalURL()));
}

TEST_F(SessionFixture, ClaimsAttributeCapturesNowOrWhenTheyAreMade) {
    tl::test::writeText(capturesFile(), json::array({captureJson("a.wav", std::nullopt, "Old Set")}).dump());
    store.start();
    store.claim({"/rec/a.wav"}, "convert", std::nullopt);
    EXPECT_EQ(store.captures()[0].tool, "convert");
    EXPECT_EQ(store.captures()[0].assemblyTitle, "Old Set") << "a claim without a label keeps the title";
    store.claim({"/rec/a.wav"}, "bounce_song", std::string("Bounce"));
    EXPECT_EQ(store.captures()[0].tool, "bounce_song");
    EXPECT_EQ(store.captures()[0].assemblyTitle, "Bounce");
    EXPECT_EQ(savedCaptures()[0]["tool"], "bounce_song") << "claims are saved";

    // A claim before the file is captured is applied when the capture is made; the second
    // claim of the same path wins.
    const fs::path later = tl::recordingsFolder() / "later.wav";
    store.claim({later.string()}, "first_tool", std::string("First"));
    store.claim({later.string()}, "dj_take", std::nullopt);
    EXPECT_EQ(store.captures().size(), 1u);
    store.addCapture("later.wav", tl::now());
    ASSERT_EQ(store.captures().size(), 2u);
    EXPECT_EQ(store.captures()[1].path, later.string());
    EXPECT_EQ(store.captures()[1].tool, "dj_take");
    EXPECT_EQ(store.captures()[1].assemblyTitle, std::nullopt);
}

TEST(SessionStoreFolders, WithoutTestHooksTheSessionLivesInTheProgramFolder) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "true");
    tl::SessionStore store;
    EXPECT_EQ(store.sessionsRoot(), tl::documentsBase() / "Tonalith/Sessions");
    EXPECT_EQ(store.currentFolder(), tl::documentsBase() / "Tonalith/Sessions/current");
    EXPECT_TRUE(fs::is_directory(store.currentFolder()));
    EXPECT_EQ(store.summary()["folder"], (tl::documentsBase() / "Tonalith/Sessions/current").string());
}
