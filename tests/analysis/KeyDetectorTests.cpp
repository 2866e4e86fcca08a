#include <gtest/gtest.h>

#include <cmath>

#include "analysis/KeyDetector.h"
#include "analysis/SuiteSignals.h"
#include "support/TestSupport.h"

using namespace tl;

namespace {

double hzOf(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Notes one after another, each `seconds` long, every note a tone with two soft harmonics and a
// short fade at both ends so no click lands between them.
std::vector<float> melody(const std::vector<std::vector<int>>& steps, double seconds, double rate = 44100) {
    const size_t each = size_t(seconds * rate);
    std::vector<float> x(steps.size() * each, 0.f);
    for (size_t s = 0; s < steps.size(); ++s) {
        for (int note : steps[s]) {
            const double hz = hzOf(note);
            for (size_t i = 0; i < each; ++i) {
                const double t = double(i) / rate;
                const double fade = std::min({1.0, t / 0.01, (seconds - t) / 0.01});
                const double tone = std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t) +
                                    0.15 * std::sin(6 * M_PI * hz * t);
                x[s * each + i] += float(0.15 * fade * tone);
            }
        }
    }
    return x;
}

}  // namespace

TEST(KeyDetector, NamesKeysWithSharpsAndFlatsAsMusiciansReadThem) {
    const char* const names[12] = {"C", "C♯", "D", "E♭", "E", "F", "F♯", "G", "A♭", "A", "B♭", "B"};
    for (int pc = 0; pc < 12; ++pc) {
        EXPECT_EQ(keyName(pc, true), std::string(names[pc]) + " major");
        EXPECT_EQ(keyName(pc, false), std::string(names[pc]) + " minor");
    }
}

TEST(KeyDetector, FindsTheKeyOfAChromaAndNoneOfAFlatOne) {
    // The scale degrees of D major and of B minor, the tonic triad weighted most.
    double dMajor[12] = {}, bMinor[12] = {};
    for (int step : {0, 2, 4, 5, 7, 9, 11}) dMajor[(2 + step) % 12] = 1;
    for (int step : {0, 4, 7}) dMajor[(2 + step) % 12] = 3;
    for (int step : {0, 2, 3, 5, 7, 8, 10}) bMinor[(11 + step) % 12] = 1;
    for (int step : {0, 3, 7}) bMinor[(11 + step) % 12] = 3;
    const auto d = KeyDetector::keyOfChroma(dMajor);
    ASSERT_TRUE(d);
    EXPECT_EQ(keyName(d->pitchClass, d->isMajor), "D major");
    EXPECT_GT(d->correlation, 0.8);
    const auto b = KeyDetector::keyOfChroma(bMinor);
    ASSERT_TRUE(b);
    EXPECT_EQ(keyName(b->pitchClass, b->isMajor), "B minor");

    const double flat[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(KeyDetector::keyOfChroma(flat));
}

TEST(KeyDetector, HearsTheKeyOfAPlayedScaleAndChord) {
    test::TempFolder folder;
    struct Case { const char* name; std::vector<std::vector<int>> steps; const char* key; };
    const Case cases[] = {
        {"C major", {{60, 64, 67}, {60}, {62}, {64}, {65}, {67}, {69}, {71}, {72}, {60, 64, 67}}, "C major"},
        {"E flat major", {{63, 67, 70}, {63}, {65}, {67}, {68}, {70}, {72}, {74}, {75}, {63, 67, 70}}, "E♭ major"},
        {"A minor", {{57, 60, 64}, {57}, {59}, {60}, {62}, {64}, {65}, {68}, {69}, {57, 60, 64}}, "A minor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / (std::string(c.name) + ".wav");
        test::writeWav(file, {melody(c.steps, 0.5)}, 44100);
        const auto key = KeyDetector::detect(file);
        ASSERT_TRUE(key);
        EXPECT_EQ(keyName(key->pitchClass, key->isMajor), c.key);
    }
}

TEST(KeyDetector, GivesNoKeyForSilenceOrWhatItCannotRead) {
    test::TempFolder folder;
    test::writeWav(folder / "silence.wav", {std::vector<float>(44100, 0.f)});
    EXPECT_FALSE(KeyDetector::detect(folder / "silence.wav"));
    test::writeText(folder / "noise.wav", "RIFF, but not really a wave file at all");
    EXPECT_FALSE(KeyDetector::detect(folder / "noise.wav"));
    EXPECT_FALSE(KeyDetector::detect(folder / "missing.wav"));
    EXPECT_FALSE(KeyDetector::detect(folder.path()));
}
