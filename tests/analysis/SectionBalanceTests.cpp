#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/AnalysisSuite.h"
#include "mcp/MCPTool.h"
#include "support/TestSupport.h"
#include "SuiteSignals.h"

namespace suite = tl::AnalysisSuite;
using nlohmann::json;

namespace {

// Five seconds of a 0.5 sine: mean power 0.125, -9.0 dBFS.
class SectionBalance : public ::testing::Test {
protected:
    void SetUp() override { tl::test::writeMono(tone(), tl::test::sine(5 * 44100, 441, 0.5)); }
    std::string tone() const { return (folder_ / "tone.wav").string(); }
    std::string missing() const { return (folder_ / "gone.wav").string(); }

    json groupsOf(const std::vector<suite::Lane>& lanes, const std::vector<suite::Group>& groups, double start, double end) {
        const auto report = suite::sectionBalance(lanes, groups, {{"verse", start, end}});
        EXPECT_EQ(report.size(), 2u);
        if (report["sections"].size() != 1) return json();
        return report["sections"][0];
    }

    tl::test::TempFolder folder_;
};

}  // namespace

TEST_F(SectionBalance, LevelsAndSharesWithGains) {
    const std::vector<suite::Lane> lanes = {{"lead", tone(), 0, 0}, {"pad", tone(), -6, 0}, {"lost", missing(), 0, 0}};
    const auto section = groupsOf(lanes, {{"front", {0}}, {"back", {1}}, {"pair", {0, 0}}, {"none", {2}}, {"empty", {}}}, 0, 4);
    EXPECT_EQ(section["section"], "verse");
    EXPECT_EQ(section["start"], 0);
    EXPECT_EQ(section["end"], 4);
    const auto& groups = section["groups"];
    ASSERT_EQ(groups.size(), 5u);
    // A −6 dB gain lowers the level by 6 dB; two equal lanes read 3 dB above one; a missing file
    // or no lane reads −120 with no share.
    const double front = 0.125, back = 0.125 * std::pow(10.0, -0.6), pair = 0.25;
    const double total = front + back + pair;
    EXPECT_EQ(groups[0], (json{{"group", "front"}, {"levelDb", -9.0}, {"share", suite::rounded(front / total * 100, 1)}}));
    EXPECT_EQ(groups[1], (json{{"group", "back"}, {"levelDb", -15.0}, {"share", suite::rounded(back / total * 100, 1)}}));
    EXPECT_EQ(groups[2]["levelDb"], -6.0);
    EXPECT_EQ(groups[3], (json{{"group", "none"}, {"levelDb", -120.0}, {"share", 0.0}}));
    EXPECT_EQ(groups[4]["levelDb"], -120.0);
    EXPECT_EQ(section["leads"], "pair");
}

TEST_F(SectionBalance, LeadsNamesTheFirstOfEqualGroups) {
    const std::vector<suite::Lane> lanes = {{"a", tone(), 0, 0}, {"b", missing(), 0, 0}};
    EXPECT_EQ(groupsOf(lanes, {{"one", {0}}, {"two", {0}}}, 0, 2)["leads"], "one");
    const auto silent = groupsOf(lanes, {{"quiet", {1}}, {"still", {}}}, 0, 2);
    EXPECT_EQ(silent["leads"], "quiet");
    EXPECT_EQ(silent["groups"][0]["share"], 0.0);
    EXPECT_EQ(silent["groups"][1]["share"], 0.0);
    EXPECT_EQ(suite::sectionBalance(lanes, {}, {{"intro", 0, 2}})["sections"][0]["leads"], "");
}

TEST_F(SectionBalance, LanesCountFromTheirOffsetInTheSong) {
    const std::vector<suite::Lane> lanes = {{"late", tone(), 0, 10}};
    // 10 ms of the lane by the section's end is too little: it adds nothing.
    EXPECT_EQ(groupsOf(lanes, {{"g", {0}}}, 0, 10.01)["groups"][0]["levelDb"], -120.0);
    // Over 0–15 s the lane's first 5 s are read, all of the file.
    EXPECT_EQ(groupsOf(lanes, {{"g", {0}}}, 0, 15)["groups"][0]["levelDb"], -9.0);
}

TEST_F(SectionBalance, ShortSectionsAreLeftOutAndReadErrorsEndTheMeasurement) {
    const std::vector<suite::Lane> lanes = {{"a", tone(), 0, 0}};
    const std::vector<suite::Group> groups = {{"g", {0}}};
    const auto report = suite::sectionBalance(lanes, groups, {{"blip", 1, 1.05}, {"backwards", 2, 1}});
    EXPECT_EQ(report["sections"], json::array());

    tl::test::writeText(folder_ / "noise.wav", "not a sound at all, only words in a file");
    try {
        suite::sectionBalance({{"junk", (folder_ / "noise.wav").string(), 0, 0}}, groups, {{"ok", 0, 1}});
        ADD_FAILURE() << "a file that is not audio was measured";
    } catch (const tl::Error&) {
    }
}

TEST_F(SectionBalance, ALaneThatHasEndedAddsNothing) {
    // The five-second lane has ended before 6 s, and plays only 20 ms of a section from 4.98 s:
    // the group reads silent instead of failing the song.
    const std::vector<suite::Lane> lanes = {{"a", tone(), 0, 0}, {"b", tone(), 0, 0}};
    const auto report = suite::sectionBalance(lanes, {{"g", {0}}, {"h", {1}}},
                                              {{"after", 6, 8}, {"edge", 4.98, 7}, {"across", 4, 6}});
    ASSERT_EQ(report["sections"].size(), 3u);
    EXPECT_EQ(report["sections"][0]["groups"][0]["levelDb"], -120.0);
    EXPECT_EQ(report["sections"][1]["groups"][0]["levelDb"], -120.0);
    // Over 4–6 s the lane's last second is read: its mean power over what was read.
    EXPECT_EQ(report["sections"][2]["groups"][0]["levelDb"], -9.0);
}
