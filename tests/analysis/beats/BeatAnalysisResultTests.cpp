#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/beats/BeatAnalysisResult.h"
#include "platform/Error.h"

using tl::BeatAnalysisResult;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(BeatAnalysisResult, InitializerKeepsUsableBeatTimesSortedAndTheRestUnchecked) {
    const BeatAnalysisResult result(-3, {1.5, -0.2, 0, kNaN, 0.5, kInf, -kInf, -0.0, 0.5}, -1);
    EXPECT_EQ(result.beatTimes, (std::vector<double>{0, 0, 0.5, 0.5, 1.5}));
    EXPECT_EQ(result.estimatedTempoBPM, -3);
    EXPECT_EQ(result.duration, -1);

    EXPECT_EQ(BeatAnalysisResult(), BeatAnalysisResult(std::nullopt, {}, 0));
    EXPECT_NE(BeatAnalysisResult(120, {}, 2), BeatAnalysisResult(std::nullopt, {}, 2));
    EXPECT_NE(BeatAnalysisResult(kNaN, {}, 2), BeatAnalysisResult(kNaN, {}, 2));
}

TEST(BeatAnalysisResult, EncodesCompactlyInFieldOrderAndReadsBackAsWritten) {
    const BeatAnalysisResult loop(120, {0, 0.5, 1, 1.5}, 2);
    EXPECT_EQ(tl::encodeBeatAnalysis(loop), R"({"duration":2,"estimatedTempoBPM":120,"beatTimes":[0,0.5,1,1.5]})");
    EXPECT_EQ(tl::decodeBeatAnalysis(tl::encodeBeatAnalysis(loop)), loop);
    EXPECT_EQ(tl::encodeBeatAnalysis(BeatAnalysisResult()), R"({"duration":0,"beatTimes":[]})");

    // Read as written: keys in any order, unknown keys ignored, times neither sorted nor filtered.
    const auto unordered = tl::decodeBeatAnalysis(R"({"beatTimes":[1.5,0.25,-1],"extra":{"a":1},"duration":3})");
    EXPECT_EQ(unordered.beatTimes, (std::vector<double>{1.5, 0.25, -1}));
    EXPECT_EQ(unordered.duration, 3);
    EXPECT_FALSE(unordered.estimatedTempoBPM);

    const auto nullTempo = tl::decodeBeatAnalysis(R"({"duration":1.25,"estimatedTempoBPM":null,"beatTimes":[0.1]})");
    EXPECT_FALSE(nullTempo.estimatedTempoBPM);
    EXPECT_EQ(tl::encodeBeatAnalysis(nullTempo), R"({"duration":1.25,"beatTimes":[0.1]})");
}

TEST(BeatAnalysisResult, RefusesDamagedJsonAndNumbersJsonCannotHold) {
    struct Case { const char* name; const char* json; };
    const Case damaged[] = {
        {"not JSON", R"({"duration":2,"beatTimes":[0)"},
        {"empty file", ""},
        {"not an object", R"([2,[0,1]])"},
        {"no duration", R"({"beatTimes":[0,1]})"},
        {"no beat times", R"({"duration":2})"},
        {"duration as text", R"({"duration":"2","beatTimes":[]})"},
        {"null duration", R"({"duration":null,"beatTimes":[]})"},
        {"beat times not a list", R"({"duration":2,"beatTimes":0.5})"},
        {"a beat time as text", R"({"duration":2,"beatTimes":[0,"1"]})"},
        {"tempo as text", R"({"duration":2,"estimatedTempoBPM":"fast","beatTimes":[]})"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(tl::decodeBeatAnalysis(c.json), tl::Error);
    }

    const BeatAnalysisResult unwritable[] = {{std::nullopt, {}, kNaN}, {kInf, {0}, 2}};
    for (const auto& result : unwritable) EXPECT_THROW(tl::encodeBeatAnalysis(result), tl::Error);
}

TEST(BeatAnalysisResult, TextReportListsNameDurationTempoAndBeats) {
    EXPECT_EQ(BeatAnalysisResult(120, {0, 0.5, 1, 1.5}, 2).textReport("/music/loops/loop.wav"),
              "[Audio Analysis Data]\nFile Name: loop.wav\nTotal Duration: 2.000s\nEstimated Tempo: 120.0 BPM\n"
              "Beat Timestamps (seconds):\n[0.000, 0.500, 1.000, 1.500]");
    EXPECT_EQ(BeatAnalysisResult().textReport("/x/empty.aif"),
              "[Audio Analysis Data]\nFile Name: empty.aif\nTotal Duration: 0.000s\nEstimated Tempo: Unknown BPM\n"
              "Beat Timestamps (seconds):\n[]");
    const std::string rounded = BeatAnalysisResult(127.96, {0.0004, 2.0006}, 3.14159).textReport("a b.wav");
    EXPECT_NE(rounded.find("\nTotal Duration: 3.142s\n"), std::string::npos) << rounded;
    EXPECT_NE(rounded.find("\nEstimated Tempo: 128.0 BPM\n"), std::string::npos) << rounded;
    EXPECT_NE(rounded.find("\n[0.000, 2.001]"), std::string::npos) << rounded;
}
