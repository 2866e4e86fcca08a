#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/AnalysisSuite.h"
#include "mcp/MCPTool.h"
#include "support/TestSupport.h"
#include "SuiteSignals.h"

namespace suite = tl::AnalysisSuite;
using nlohmann::json;
using tl::test::errorOf;
using tl::test::sine;
using tl::test::TempFolder;

namespace {

constexpr double kRate = 44100;

// Puts `value` into samples [from, from + count).
void fill(std::vector<float>& x, size_t from, size_t count, float value) {
    for (size_t i = from; i < from + count && i < x.size(); ++i) x[i] = value;
}

// A 50 ms burst of a tone starting at `at` seconds, faded in and out over 5 ms so that its edges
// make no click of their own across the spectrum.
void burst(std::vector<float>& x, double at, double hz) {
    const auto start = size_t(at * kRate);
    const auto tone = sine(size_t(0.05 * kRate), hz, 0.5);
    const double fade = 0.005 * kRate;
    for (size_t i = 0; i < tone.size() && start + i < x.size(); ++i) {
        const double gain = std::min({1.0, double(i) / fade, double(tone.size() - i) / fade});
        x[start + i] += float(tone[i] * gain);
    }
}

std::vector<double> times(const std::vector<suite::Onset>& onsets) {
    std::vector<double> t;
    for (const auto& onset : onsets) t.push_back(onset.t);
    return t;
}

std::vector<suite::Onset> at(const std::vector<double>& seconds) {
    std::vector<suite::Onset> onsets;
    for (double t : seconds) onsets.push_back({t, 20});
    return onsets;
}

}  // namespace

TEST(OnsetPicker, NeedsNineBlocksAndARiseOfSixDecibels) {
    std::vector<float> eightBlocks(1151, 0.f), nineBlocks(1152, 0.f);
    fill(eightBlocks, 640, 128, 0.5f);
    fill(nineBlocks, 640, 128, 0.5f);
    EXPECT_TRUE(suite::bandFiltered(eightBlocks, "all").empty());
    ASSERT_EQ(suite::bandFiltered(nineBlocks, "all").size(), 1u);
    // The onset is the first block of the rise: block 5.
    EXPECT_DOUBLE_EQ(suite::bandFiltered(nineBlocks, "all")[0].t, 5 * 128 / kRate);
    EXPECT_TRUE(suite::bandFiltered(std::vector<float>(44100, 0.3f), "all").empty());
}

TEST(OnsetPicker, SkipsAnEchoUnderAQuarterOfTheHitWithin296Milliseconds) {
    // A floor at −40 dB, a one-block hit at 0 dB (a rise of 40 dB) and a two-block echo at −32 dB
    // (a rise of 8 dB, under a quarter of 40): 69 blocks (200 ms) after the hit it is an echo,
    // 107 blocks (311 ms) after it is a hit of its own.
    for (const auto& [gap, kept] : {std::pair{69, false}, std::pair{107, true}}) {
        SCOPED_TRACE(gap);
        std::vector<float> x(128 * 400, 0.01f);
        fill(x, 128 * 100, 128, 1.0f);
        fill(x, size_t(128 * (100 + gap)), 256, 0.025f);
        const auto onsets = suite::bandFiltered(x, "all");
        ASSERT_EQ(onsets.size(), kept ? 2u : 1u);
        EXPECT_NEAR(onsets[0].rise, 40, 0.01);
        if (kept) {
            EXPECT_DOUBLE_EQ(onsets[1].t, 128.0 * (100 + gap) / kRate);
        }
    }
}

TEST(OnsetPicker, BandsKeepTheirOwnHits) {
    // Equal bursts of 60 Hz at 0.5 s and 5 kHz at 1.5 s: each filter leaves the other 40 dB or
    // more below the loudest block; any name but "kick" and "high" reads the whole signal.
    std::vector<float> x(size_t(2.5 * kRate), 0.f);
    burst(x, 0.5, 60);
    burst(x, 1.5, 5000);
    const struct {
        const char* band;
        std::vector<double> expected;
    } cases[] = {
        {"kick", {0.5}}, {"high", {1.5}}, {"all", {0.5, 1.5}}, {"Kick", {0.5, 1.5}}, {"mid", {0.5, 1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.band);
        const auto found = times(suite::bandFiltered(x, c.band));
        ASSERT_EQ(found.size(), c.expected.size());
        for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], c.expected[i], 0.005);
    }
}

TEST(GridTiming, PlacesEachHitOnTheSixteenthGrid) {
    // 120 bpm: a sixteenth is 125 ms.
    const struct {
        const char* name;
        double t, offset, lateMs;
        const char* grid;
    } cases[] = {
        {"on a line", 4.875, 0, 0, "3.2.4"},
        {"halfway goes to the later line", 0.0625, 0, -62.5, "1.1.2"},
        {"late", 0.508, 0, 8, "1.2.1"},
        {"before the offset", 0.9, 1, 25, "0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = suite::timingReport({{c.t, 12.34}}, 120, false, c.offset, "all");
        ASSERT_EQ(report["hits"].size(), 1u);
        EXPECT_EQ(report["hits"][0], (json{{"t", suite::rounded(c.t, 3)}, {"lateMs", c.lateMs}, {"grid", c.grid}, {"strength", 12.3}}));
    }
}

TEST(GridTiming, VerdictFollowsTheMedianAndTheSpread) {
    const struct {
        const char* name;
        std::vector<double> onsets;
        double median, spread;
        const char* verdict;
    } cases[] = {
        {"one hit", {0.003}, 3, 0, "on the grid (median within 8 ms)"},
        {"a median of exactly 8 ms is late", {0.008, 0.508, 1.008}, 8, 0, "late by 8 ms as a rule (the median)"},
        {"early", {0.49, 0.98}, -15, 10, "early by 15 ms as a rule (the median)"},
        {"a spread of exactly 40 ms is not loose", {0.0, 0.04}, 20, 40, "late by 20 ms as a rule (the median)"},
        {"a spread of 57.9 ms is loose", {0.47105, 0.52895}, 0, 57.9,
         "on the grid (median within 8 ms); loose \u2014 the middle half spreads over 57 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = suite::timingReport(at(c.onsets), 120, false, 0, "all");
        EXPECT_EQ(report["medianLateMs"], c.median);
        EXPECT_EQ(report["spreadMs"], c.spread);
        EXPECT_EQ(report["verdict"], c.verdict);
    }
    // Two and three hits: q1 is the smallest lateness.
    EXPECT_EQ(suite::timingReport(at({0.01, 0.52}), 120, false, 0, "all")["spreadMs"], 10.0);
    EXPECT_EQ(suite::timingReport(at({0.01, 0.52, 1.03}), 120, false, 0, "all")["spreadMs"], 20.0);
}

TEST(GridTiming, ReportsTwoHundredHitsAndTheTenWorst) {
    // 250 hits a sixteenth apart, each 1 ms later than the one before, wrapping at 50 ms.
    std::vector<suite::Onset> onsets;
    for (int i = 0; i < 250; ++i) onsets.push_back({i * 0.125 + (i % 50) * 0.001, 10});
    const auto report = suite::timingReport(onsets, 120, true, 0, "kick");
    EXPECT_EQ(report.size(), 12u);
    EXPECT_EQ(report["onsets"], 250);
    EXPECT_EQ(report["hits"].size(), 200u);
    EXPECT_EQ(report["bpmDetected"], true);
    EXPECT_EQ(report["band"], "kick");
    ASSERT_EQ(report["worst"].size(), 10u);
    // The worst are the 49 ms hits in time order, then the 48 ms ones.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(report["worst"][i]["lateMs"], 49.0);
        EXPECT_EQ(report["worst"][i]["t"], suite::rounded((49 + 50 * double(i)) * 0.125 + 0.049, 3));
        EXPECT_EQ(report["worst"][i + 5]["lateMs"], 48.0);
    }
}

class GridTimingFile : public ::testing::Test {
protected:
    // Ten seconds of clicks at 120 bpm, each 20 ms after its beat (beat 1 at 0.5 s).
    void SetUp() override {
        std::vector<float> x(size_t(10 * kRate), 0.f);
        for (double t = 0.5; t < 9.9; t += 0.5) burst(x, t + 0.02, 2000);
        tl::test::writeMono(folder_ / "late.wav", x);
    }
    std::filesystem::path file() const { return folder_ / "late.wav"; }
    TempFolder folder_;
};

TEST_F(GridTimingFile, MeasuresHowLateALayerSits) {
    const auto report = suite::timingVsGrid(file(), 2.0, {}, 120, 0.5, "all");
    EXPECT_EQ(report["bpm"], 120.0);
    EXPECT_EQ(report["bpmDetected"], false);
    EXPECT_EQ(report["onsets"], 16);  // the clicks from 2.02 s on
    EXPECT_NEAR(report["medianLateMs"].get<double>(), 20, 3);
    EXPECT_EQ(report["verdict"].get<std::string>().rfind("late by ", 0), 0u);
    // Times count from the file's start, not the window's.
    EXPECT_NEAR(report["hits"][0]["t"].get<double>(), 2.02, 0.003);
    EXPECT_EQ(report["hits"][0]["grid"], "1.4.1");
    EXPECT_EQ(report["hits"][1]["grid"], "2.1.1");
}

TEST_F(GridTimingFile, DetectsTheTempoWhenNoneIsGiven) {
    for (const std::optional<double> bpm : {std::optional<double>(), std::optional<double>(0), std::optional<double>(-5)}) {
        const auto report = suite::timingVsGrid(file(), {}, {}, bpm, 0.5, "all");
        EXPECT_EQ(report["bpmDetected"], true);
        EXPECT_NEAR(report["bpm"].get<double>(), 120, 1);
    }
}

TEST(GridTiming, SaysWhatItCouldNotFind) {
    TempFolder folder;
    tl::test::writeMono(folder / "silence.wav", std::vector<float>(44100, 0.f));
    tl::test::writeMono(folder / "blip.wav", sine(1500, 440, 0.5));
    EXPECT_EQ(errorOf([&] { suite::timingVsGrid(folder / "silence.wav", {}, {}, 100, 0, "kick"); }),
              "timing: no onsets found in the kick band");
    // Shorter than one of the detector's frames: no tempo.
    EXPECT_EQ(errorOf([&] { suite::timingVsGrid(folder / "blip.wav", {}, {}, {}, 0, "all"); }),
              "timing: no tempo found \u2014 give bpm");
}
