#include "foundation/HangReports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/MainThreadWatchdog.h"
#include "platform/DateText.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

struct HangFixture : ::testing::Test {
    tl::test::ScopedEnv hooks{"TONALITH_TEST_HOOKS", "1"};
    fs::path folder = tl::MainThreadWatchdog::hangFolder();
    tl::WallClock::time_point base = tl::now();  // reports are dated from one moment

    fs::path report(const std::string& name, const std::string& text, std::chrono::seconds age) {
        const fs::path file = folder / name;
        tl::test::writeText(file, text);
        const auto when = base - age;
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        const timespec times[2] = {{since / 1000000000, since % 1000000000}, {since / 1000000000, since % 1000000000}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        return file;
    }

    std::string callTool(const json& arguments) { return tl::MainThreadWatchdog::tools().front().handler(arguments); }
};

std::string header(const std::string& seconds) {
    return "Tonalith 2.0: the main thread was blocked for " + seconds +
           " s from 2026-12-16T15:14:47Z (the sampling itself held it a little) \u2014 the sample below was taken while it "
           "was\n\n";
}

const std::string kSample =
    "PID 4242 - process\nTID 4250:\n#0  0x1 worker - /usr/lib/libc.so.6\nTID 4242:\n"
    "#0  0x00007f0000001234 __poll - /usr/lib/x86_64-linux-gnu/libc.so.6\n    [ef01]@0x7f0000000000+0x1234\n";

}  // namespace

TEST_F(HangFixture, ListsRecentReportsNewestFirstWithTheirLengths) {
    // A multi-byte character cut by the 300-byte limit makes the head unreadable.
    std::string cut = header("4.0");
    cut.append(299 - cut.size(), 'x');
    cut += "\u00e9 and more";
    report("hang-a.txt", header("12.5") + kSample, 3600s);
    report("hang-b.txt", kSample, 60s);  // the stall never ended: no header
    report("hang-c.txt", cut, 120s);
    report("hang-d.txt", "the main thread was blocked for 1.2.3 s", 7200s);
    report("hang-future.txt", header("3.1"), -600s);
    report("hang-old.txt", header("9.9"), 15 * 86400s);
    report("hang-notes.md", header("1.0"), 10s);
    report("crash-1.txt", header("1.0"), 10s);

    const auto hangs = tl::recentHangs(14);
    struct Expected {
        const char* name;
        std::optional<double> seconds;
    };
    const Expected expected[] = {
        {"hang-future.txt", 3.1}, {"hang-b.txt", std::nullopt}, {"hang-c.txt", std::nullopt},
        {"hang-a.txt", 12.5},     {"hang-d.txt", std::nullopt},
    };
    ASSERT_EQ(hangs.size(), std::size(expected));
    for (size_t i = 0; i < hangs.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(hangs[i].file, folder / expected[i].name);
        EXPECT_EQ(hangs[i].seconds, expected[i].seconds);
    }
}

TEST_F(HangFixture, ReportsOfTheSameMomentKeepTheFoldersOrder) {
    for (const char* name : {"hang-1.txt", "hang-2.txt", "hang-3.txt", "hang-4.txt"}) report(name, "x", 100s);
    std::vector<fs::path> listed;
    for (const auto& entry : fs::directory_iterator(folder)) listed.push_back(entry.path());
    std::vector<fs::path> hangs;
    for (const auto& hang : tl::recentHangs(14)) hangs.push_back(hang.file);
    EXPECT_EQ(hangs, listed);
}

TEST_F(HangFixture, DigestHoldsTheHeaderAndTheMainThreadsFirstLines) {
    EXPECT_EQ(tl::newestHangDigest(14), "") << "no report";

    std::string sample = "PID 4242 - process\nTID 4250:\n#0  0x1 worker - /usr/lib/libc.so.6\n\nTID 4242:\n";
    sample += "\t#0  " + std::string(200, 'f') + "  \n\n";
    for (int i = 1; i < 40; ++i) sample += "#" + std::to_string(i) + "  0x2 frame" + std::to_string(i) + "\n";
    report("hang-old.txt", header("2.0") + kSample, 7200s);
    report("hang-new.txt", header("3.4") + sample, 60s);

    const std::string digest = tl::newestHangDigest(14);
    std::vector<std::string> lines;
    for (size_t start = 0; start <= digest.size();) {
        const size_t end = std::min(digest.find('\n', start), digest.size());
        lines.push_back(digest.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 2u + 24u) << digest;
    EXPECT_EQ(lines[0], "hang report hang-new.txt");
    EXPECT_EQ(lines[1] + "\n\n", header("3.4"));
    EXPECT_EQ(lines[2], "TID 4242:");
    EXPECT_EQ(lines[3], "#0  " + std::string(156, 'f')) << "trimmed and cut to 160 characters";
    EXPECT_EQ(lines[4], "#1  0x2 frame1");
    EXPECT_EQ(lines[25], "#22  0x2 frame22");

    // A report without a recognisable main thread: the name and the first line only; a report
    // that is not UTF-8: nothing.
    report("hang-newer.txt", header("1.0") + "Thread_7 something\n#0 x\n", 30s);
    EXPECT_EQ(tl::newestHangDigest(14), "hang report hang-newer.txt\n" + header("1.0").substr(0, header("1.0").size() - 2));
    report("hang-newest.txt", header("1.0") + "\xff\xfe", 10s);
    EXPECT_EQ(tl::newestHangDigest(14), "");
    EXPECT_EQ(tl::newestHangDigest(0.0001), "") << "nothing that recent";
}

TEST_F(HangFixture, ToolListsReportsAndReadsTheNewestOnlyWhenAskedWithTrue) {
    const auto tools = tl::MainThreadWatchdog::tools();
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].name, "hang_reports");
    EXPECT_EQ(tools[0].inputSchema, json::parse(R"({"type":"object","properties":{"read":{"type":"boolean"}}})"));
    EXPECT_NE(tools[0].description.find("into Documents/Tonalith/Bug Reports/hang-<when>.txt"), std::string::npos);

    EXPECT_EQ(callTool(json::object()), R"({"count":0,"hangs":[],"stall_seconds":2})");
    EXPECT_EQ(callTool({{"read", true}}), R"({"count":0,"hangs":[],"newest":"","stall_seconds":2})");

    const fs::path file = report("hang-a.txt", header("2.5") + kSample, 60s);
    report("hang-b.txt", kSample, 120s);
    report("hang-old.txt", header("2.5"), 15 * 86400s);
    const auto hangs = tl::recentHangs(14);
    const auto reply = tl::parseJson(callTool(json::object()));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["count"], 2);
    EXPECT_EQ((*reply)["hangs"][0],
              json({{"file", file.string()}, {"when", tl::iso8601Text(hangs[0].when)}, {"seconds", 2.5}}));
    EXPECT_FALSE((*reply)["hangs"][1].contains("seconds"));
    EXPECT_FALSE(reply->contains("newest"));

    struct Case {
        const char* name;
        json arguments;
        bool newest;
    };
    const Case cases[] = {
        {"true", {{"read", true}}, true},
        {"false", {{"read", false}}, false},
        {"the text true", {{"read", "true"}}, false},
        {"the number 1", {{"read", 1}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = tl::parseJson(callTool(c.arguments));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->contains("newest"), c.newest);
        if (c.newest) {
            EXPECT_EQ((*answer)["newest"], tl::newestHangDigest(14));
        }
    }
}

TEST(Utf8, AcceptsWholeCharactersOnly) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},  {"\u00e9\u2014\U0001F600", true}, {"\xc3", false},        {"\xe2\x80", false},
        {"\xc0\xaf", false}, {"\xed\xa0\x80", false},        {"\xf4\x90\x80\x80", false}, {"\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tl::isValidUtf8(c.bytes), c.valid) << c.bytes;
}
