#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/AnalysisSuite.h"
#include "mcp/MCPTool.h"
#include "support/TestSupport.h"
#include "SuiteSignals.h"

namespace suite = tl::AnalysisSuite;
using tl::test::addNoise;
using tl::test::errorOf;
using tl::test::sine;
using tl::test::TempFolder;

namespace {

// A 1 kHz tone over a faint noise floor: the spectrum barely moves from frame to frame.
std::vector<float> toneOverFloor(size_t n) {
    auto x = sine(n, 1000, 0.5);
    addNoise(x, 1e-5, 0, n);
    return x;
}

}  // namespace

TEST(Glitches, NeedsElevenFramesAndClampsTheSensitivity) {
    TempFolder folder;
    tl::test::writeMono(folder / "short.wav", toneOverFloor(3583));
    tl::test::writeMono(folder / "eleven.wav", toneOverFloor(3584));
    EXPECT_EQ(errorOf([&] { suite::glitches(folder / "short.wav", {}, {}, 4); }), "glitches: the sound is too short");
    const auto report = suite::glitches(folder / "eleven.wav", {}, {}, 1);
    EXPECT_EQ(report["sensitivity"], 1.5);
    EXPECT_EQ(report["count"], 0);
    EXPECT_EQ(report["verdict"], "no broadband discontinuities found");
    EXPECT_EQ(report.size(), 5u);
}

TEST(Glitches, FindsAClickUnderATone) {
    TempFolder folder;
    auto x = toneOverFloor(44100 * 3);
    x[44100] += 0.3f;  // broadband, while the tone holds the level
    tl::test::writeMono(folder / "click.wav", x);
    const auto report = suite::glitches(folder / "click.wav", 0.5, {}, 4);
    ASSERT_EQ(report["count"], 1) << report.dump();
    const auto& glitch = report["glitches"][0];
    EXPECT_NEAR(glitch["t"].get<double>(), 1.0, 0.03);  // file time, not window time
    EXPECT_GT(glitch["bins"].get<double>(), 60);
    EXPECT_LT(std::fabs(glitch["levelChangeDb"].get<double>()), 6);
    EXPECT_TRUE(glitch["returns"].get<bool>());  // the spectrum falls back when the click has passed
    EXPECT_EQ(report["verdict"],
              "1 broadband discontinuity with no matching level change \u2014 stem seams, dropouts or clicks; listen at each t");
}

TEST(Glitches, AHitThatMovesTheLevelIsNotListed) {
    TempFolder folder;
    std::vector<float> x(44100 * 3, 0.0f);
    addNoise(x, 1e-5, 0, 44100);
    addNoise(x, 0.5, 44100, x.size(), 9);
    tl::test::writeMono(folder / "hit.wav", x);
    EXPECT_EQ(suite::glitches(folder / "hit.wav", {}, {}, 4)["count"], 0);
}

namespace {

std::vector<float> silenceWithClicks(double seconds, const std::vector<size_t>& at) {
    std::vector<float> x(size_t(seconds * 44100), 0.0f);
    for (size_t i : at) x[i] = 0.5f;
    return x;
}

}  // namespace

TEST(Clickiness, VerdictFollowsClicksPerMinute) {
    struct Case { double seconds; size_t clicks; double perMinute; const char* verdict; };
    const Case cases[] = {
        {40, 1, 1.5, "clean"},
        {30, 1, 2.0, "some clicks \u2014 a De-click card at the default would take them"},
        {4, 1, 15.0, "clicky \u2014 a De-click card, then listen for what it may have taken with them"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        std::vector<size_t> at;
        for (size_t k = 0; k < c.clicks; ++k) at.push_back(20000 + k * 30000);
        tl::test::writeMono(folder / "clicks.wav", silenceWithClicks(c.seconds, at));
        const auto report = suite::clickiness(folder / "clicks.wav", {}, {}, 8);
        EXPECT_EQ(report["clicks"], c.clicks) << c.seconds;
        EXPECT_EQ(report["perMinute"], c.perMinute) << c.seconds;
        EXPECT_EQ(report["seconds"], c.seconds);
        EXPECT_EQ(report["verdict"], c.verdict) << c.seconds;
        EXPECT_EQ(report.size(), 7u);
    }
}

TEST(Clickiness, MergesChannelsAndSkipsFiveMillisecondsAfterAClick) {
    TempFolder folder;
    auto left = silenceWithClicks(5, {10000, 10100, 50000});  // the second is inside the 5 ms skip
    auto right = silenceWithClicks(5, {10030});               // the same click on the right, 0.7 ms later
    right[10030] = 0.9f;
    right[100] = 0.001f;  // too small for a click, but the channels now differ at the start
    tl::test::writeWav(folder / "stereo.wav", {left, right});
    const auto report = suite::clickiness(folder / "stereo.wav", {}, {}, 8);
    ASSERT_EQ(report["clicks"], 2) << report.dump();
    EXPECT_EQ(report["times"][0]["t"], tl::AnalysisSuite::rounded(10000 / 44100.0, 3));
    EXPECT_EQ(report["times"][1]["t"], tl::AnalysisSuite::rounded(50000 / 44100.0, 3));
    // The kept click takes the right channel's larger ratio; "worst" puts it first.
    EXPECT_GT(report["worst"][0]["ratio"].get<double>(), report["worst"][1]["ratio"].get<double>());
    EXPECT_EQ(report["worst"][0]["t"], report["times"][0]["t"]);
    // After long silence the follower sits at its floor of 0.000001.
    EXPECT_NEAR(report["worst"][0]["ratio"].get<double>(), 900000, 1);
}

TEST(Clickiness, ScansChannelsThatAgreeAtTheStartOnce) {
    TempFolder folder;
    // The channels differ only after their first 4,096 samples: taken as one channel scanned once.
    auto left = silenceWithClicks(5, {100000});
    auto right = silenceWithClicks(5, {150000});
    tl::test::writeWav(folder / "late.wav", {left, right});
    const auto report = suite::clickiness(folder / "late.wav", {}, {}, 8);
    EXPECT_EQ(report["clicks"], 1);
    EXPECT_EQ(report["verdict"], "some clicks \u2014 a De-click card at the default would take them");
}
