#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include "analysis/SuiteSignals.h"
#include "analysis/beats/BeatTestAudio.h"
#include "metadata/MusicalFieldsGuess.h"
#include "support/TestSupport.h"

using namespace tl;
using Fields = std::map<std::string, std::string>;

namespace {

double numberOf(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A C major chord held under the clicks, so the file has both a beat and a key.
std::vector<float> cMajorUnder(std::vector<float> x, std::initializer_list<int> notes = {60, 64, 67}) {
    for (int note : notes) {
        const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        for (size_t i = 0; i < x.size(); ++i) x[i] += float(0.08 * std::sin(2 * M_PI * hz * double(i) / 44100));
    }
    return x;
}

}  // namespace

TEST(MusicalFieldsGuess, WritesTempoBeatsMetreAndKeyAsTheChunkHoldsThem) {
    struct Case { const char* name; std::optional<double> tempo; double seconds; std::optional<std::string> key;
                  Fields expected; };
    const Case cases[] = {
        {"whole beats", 120, 8.1, std::nullopt, {{"BPM", "120.0"}, {"Beats", "16"}, {"Time_Signature", "4/4"}}},
        {"a half beat rounds up", 120, 8.25, std::nullopt, {{"BPM", "120.0"}, {"Beats", "17"}, {"Time_Signature", "4/4"}}},
        {"one decimal", 97.46, 10, std::nullopt, {{"BPM", "97.5"}, {"Beats", "16"}, {"Time_Signature", "4/4"}}},
        {"key only", std::nullopt, 10, "C♯ minor", {{"Key", "C# minor"}}},
        {"flat key", std::nullopt, 10, "E♭ major", {{"Key", "Eb major"}}},
        {"plain key", 0, 10, "B minor", {{"Key", "B minor"}}},
        {"nothing", std::nullopt, 0, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EmbeddedMetadata::musicalFieldsFrom(c.tempo, c.seconds, c.key), c.expected);
    }
}

TEST(MusicalFieldsGuess, MeasuresABeatAndAKeyFromTheSound) {
    test::TempFolder folder;
    const auto file = folder / "loop.wav";
    test::writeFloatWav(file, cMajorUnder(test::clickTrack(120, 8, 44100)), 1, 44100);
    const Fields fields = EmbeddedMetadata::musicalFields(file);
    ASSERT_TRUE(fields.count("BPM"));
    const double bpm = numberOf(fields.at("BPM"));
    EXPECT_NEAR(bpm, 120, 1.5);
    EXPECT_EQ(fields.at("Beats"), std::to_string(std::llround(bpm * 8 / 60)));
    EXPECT_EQ(fields.at("Time_Signature"), "4/4");
    EXPECT_EQ(fields.at("Key"), "C major");
}

TEST(MusicalFieldsGuess, LeavesOutWhatCannotBeMeasured) {
    test::TempFolder folder;
    // A 40 ms chord is too short for the beat detector's first frame, but long enough for a key.
    test::writeWav(folder / "stab.wav", {cMajorUnder(std::vector<float>(1764, 0.f), {72, 76, 79, 84})});
    EXPECT_EQ(EmbeddedMetadata::musicalFields(folder / "stab.wav"), (Fields{{"Key", "C major"}}));
    test::writeText(folder / "broken.wav", "not audio");
    EXPECT_EQ(EmbeddedMetadata::musicalFields(folder / "broken.wav"), Fields{});
}
