#include "foundation/MusicMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/TapTempo.h"

namespace tl {
namespace {

TEST(MusicMath, DelayTimesListFourteenNoteValuesInOrder) {
    const auto times = MusicMath::delayTimes(120);
    struct Expected {
        const char* label;
        double milliseconds;
    };
    const Expected expected[] = {
        {"1/1", 2000},         {"1/2", 1000},         {"1/2 dotted", 1500},   {"1/2 triplet", 4000.0 / 6},
        {"1/4", 500},          {"1/4 dotted", 750},   {"1/4 triplet", 1000.0 / 3}, {"1/8", 250},
        {"1/8 dotted", 375},   {"1/8 triplet", 500.0 / 3}, {"1/16", 125},   {"1/16 dotted", 187.5},
        {"1/16 triplet", 250.0 / 3}, {"1/32", 62.5},
    };
    ASSERT_EQ(times.size(), std::size(expected));
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(times[i].label, expected[i].label);
        EXPECT_NEAR(times[i].milliseconds, expected[i].milliseconds, 1e-9);
        EXPECT_NEAR(times[i].hz, 1000.0 / expected[i].milliseconds, 1e-9);
    }
    EXPECT_DOUBLE_EQ(times[0].hz, 0.5);
    EXPECT_DOUBLE_EQ(times[9].hz, 6);
    EXPECT_DOUBLE_EQ(times[12].hz, 12);
    EXPECT_DOUBLE_EQ(times[13].hz, 16);
}

TEST(MusicMath, DelayTimesAreEmptyForTemposThatAreNotPositive) {
    for (double bpm : {0.0, -120.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bpm);
        EXPECT_TRUE(MusicMath::delayTimes(bpm).empty());
    }
}

TEST(MusicMath, NoteNameReadsTheNearestNoteWithCents) {
    struct Case {
        double frequency;
        const char* name;
        int midi;
        double cents;
    };
    const Case cases[] = {
        {440, "A4", 69, 0},
        {261.6256, "C4", 60, 0},
        {450, "A4", 69, 38.906},
        {8.1758, "C-1", 0, 0},
        {12543.85, "G9", 127, 0},
        {12911.4, "G9", 127, 49.997},
        {138.5913, "C\u266F3", 49, 0},
        {155.5635, "E\u266D3", 51, 0},
        {466.1638, "B\u266D4", 70, 0},
        // Exactly half-way between A4 and B♭4 reads as the upper note, flat.
        {440 * std::pow(2.0, 0.5 / 12), "B\u266D4", 70, -50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        const auto reading = MusicMath::noteName(c.frequency);
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->name, c.name);
        EXPECT_EQ(reading->midi, c.midi);
        EXPECT_NEAR(reading->cents, c.cents, 0.01);
    }
}

TEST(MusicMath, NoteNameIsAbsentOutsideTheMidiRangeAndForBadFrequencies) {
    const double cases[] = {7.9430, 7.0, 12911.42, 20000, 0, -440,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (double frequency : cases) {
        SCOPED_TRACE(frequency);
        EXPECT_FALSE(MusicMath::noteName(frequency).has_value());
    }
}

TEST(MusicMath, FrequencyOfMidiNote) {
    EXPECT_DOUBLE_EQ(MusicMath::frequency(69), 440);
    EXPECT_DOUBLE_EQ(MusicMath::frequency(81), 880);
    EXPECT_NEAR(MusicMath::frequency(60), 261.6256, 1e-4);
    EXPECT_NEAR(MusicMath::frequency(0), 8.1758, 1e-4);
}

TEST(TapTempo, RunsBeginAfterLongGapsAndOutOfOrderTaps) {
    TapTempo model;
    EXPECT_FALSE(model.tap(10.0).has_value());
    EXPECT_DOUBLE_EQ(*model.tap(10.5), 120);
    EXPECT_FALSE(model.tap(13.5).has_value());  // 3 s gap: a new run
    EXPECT_EQ(model.tapCount(), 1);
    EXPECT_FALSE(model.tap(13.5).has_value());  // same time as the last tap: a new run
    EXPECT_EQ(model.tapCount(), 1);
    EXPECT_DOUBLE_EQ(*model.tap(16.0), 24);     // a gap of exactly the reset interval continues
    EXPECT_EQ(model.tapCount(), 2);
    EXPECT_FALSE(model.tap(15.0).has_value());  // earlier than the last tap: a new run
    EXPECT_EQ(model.taps, std::vector<double>{15.0});
    EXPECT_EQ(model.lastTap(), 15.0);
}

TEST(TapTempo, KeepsOnlyTheLastRunLengthTaps) {
    TapTempo model;
    // Eight quick taps, then 32 at 120 bpm: only the last 32 count.
    double time = 0;
    for (int i = 0; i < 8; ++i, time += 0.25) model.tap(time);
    time += 0.25;
    std::optional<double> tempo;
    for (int i = 0; i < 32; ++i, time += 0.5) tempo = model.tap(time);
    EXPECT_EQ(model.tapCount(), 32);
    EXPECT_DOUBLE_EQ(*tempo, 120);
    EXPECT_DOUBLE_EQ(*model.bpm(), 120);

    model.runLength = 3;
    model.tap(time);
    EXPECT_EQ(model.tapCount(), 3);
    model.runLength = -1;  // a negative length keeps nothing rather than failing
    EXPECT_FALSE(model.tap(time + 0.5).has_value());
    EXPECT_EQ(model.tapCount(), 0);
}

TEST(TapTempo, ReadingsOfARun) {
    TapTempo model;
    model.tap(0);
    EXPECT_FALSE(model.spread().has_value());
    EXPECT_TRUE(model.intervals().empty());
    model.tap(0.5);
    EXPECT_FALSE(model.spread().has_value());  // two taps give a tempo but no spread
    EXPECT_DOUBLE_EQ(*model.bpm(), 120);
    EXPECT_DOUBLE_EQ(*model.instantBPM(), 120);
    model.tap(1.0);
    EXPECT_DOUBLE_EQ(*model.spread(), 0);  // even taps

    model.tap(2.0);  // intervals 0.5, 0.5, 1.0: average 3 × 60 / 2 = 90
    EXPECT_EQ(model.intervals(), (std::vector<double>{0.5, 0.5, 1.0}));
    EXPECT_EQ(model.intervalBPMs(), (std::vector<double>{120, 120, 60}));
    EXPECT_DOUBLE_EQ(*model.bpm(), 90);
    EXPECT_DOUBLE_EQ(*model.instantBPM(), 60);
    EXPECT_DOUBLE_EQ(*model.spread(), 30);
}

TEST(TapTempo, SpreadLooksAtTheLastEightIntervalsOnly) {
    TapTempo model;
    // A slow first interval, then nine at 120 bpm: the slow one lies outside the window.
    for (double time : {0.0, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5}) model.tap(time);
    const double average = 10 * 60 / 5.5;
    EXPECT_DOUBLE_EQ(*model.bpm(), average);
    EXPECT_NEAR(*model.spread(), 120 - average, 1e-9);
}

TEST(TapTempo, ResetKeepsTheSettings) {
    TapTempo model;
    model.resetInterval = 1;
    model.runLength = 4;
    model.tap(0);
    model.tap(0.5);
    model.reset();
    EXPECT_EQ(model.tapCount(), 0);
    EXPECT_FALSE(model.lastTap().has_value());
    EXPECT_EQ(model.resetInterval, 1);
    EXPECT_EQ(model.runLength, 4);
}

}  // namespace
}  // namespace tl
