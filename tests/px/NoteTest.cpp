#include <gtest/gtest.h>

#include <cmath>

#include "px/Note.h"

using namespace px;

namespace {
template <typename F>
PitchError::Kind pitchErrorOf(F&& call) {
    try {
        call();
    } catch (const PitchError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no PitchError";
    return PitchError::Kind::invalidWavelength;
}
}  // namespace

TEST(Note, NamesFrequenciesWithTheFrameworksOctaveNumbering) {
    struct Case { double frequency; int64_t index; const char* name; double noteFrequency; };
    const Case cases[] = {
        {440, 0, "A3", 440},
        {261.63, -9, "C3", 261.6255653},
        {523.25, 3, "C4", 523.2511306},
        {466.16, 1, "A#3", 466.1637615},
        {415.30, -1, "G#3", 415.3046976},
        {246.94, -10, "B2", 246.9416506},
        {20, -54, "D#-1", 19.4454365},                          // below the minimum; the note's own frequency
        {15804.26564019597, 62, "B8", 15804.26564019597},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Note note = Note::fromFrequency(c.frequency);
        EXPECT_EQ(note.index(), c.index);
        EXPECT_EQ(note.string(), c.name);
        EXPECT_NEAR(note.frequency(), c.noteFrequency, 1e-6);
    }
}

TEST(Note, HalfASemitoneRoundsAwayFromTheReference) {
    const double up = 440 * std::pow(2.0, 0.5 / 12);
    const double down = 440 * std::pow(2.0, -0.5 / 12);
    // Just either side of the half-way point, then the point itself.
    EXPECT_EQ(NoteCalculator::indexForFrequency(up * 0.9999), 0);
    EXPECT_EQ(NoteCalculator::indexForFrequency(up * 1.0001), 1);
    EXPECT_EQ(NoteCalculator::indexForFrequency(down * 1.0001), 0);
    EXPECT_EQ(NoteCalculator::indexForFrequency(down * 0.9999), -1);
    EXPECT_EQ(NoteCalculator::indexForFrequency(440 * std::pow(2.0, 12.5 / 12)), 13);
    EXPECT_EQ(NoteCalculator::indexForFrequency(440 * std::pow(2.0, -12.5 / 12)), -13);
}

TEST(Note, RejectsFrequenciesOutsideTheRange) {
    for (double frequency : {0.0, -440.0, 19.99, 15804.27, std::nan("")}) {
        SCOPED_TRACE(frequency);
        EXPECT_FALSE(FrequencyValidator::isValid(frequency));
        EXPECT_EQ(pitchErrorOf([&] { Note::fromFrequency(frequency); }), PitchError::Kind::invalidFrequency);
    }
    EXPECT_TRUE(FrequencyValidator::isValid(20));
    EXPECT_TRUE(FrequencyValidator::isValid(15804.26564019597));
}

TEST(Note, BoundsFollowTheFrequencyRange) {
    EXPECT_EQ(NoteCalculator::indexBounds().minimum, -54);
    EXPECT_EQ(NoteCalculator::indexBounds().maximum, 62);
    EXPECT_EQ(NoteCalculator::octaveBounds().minimum, -1);
    EXPECT_EQ(NoteCalculator::octaveBounds().maximum, 8);

    FrequencyValidator::minimumFrequency = 440;
    EXPECT_EQ(NoteCalculator::indexBounds().minimum, 0);
    EXPECT_EQ(NoteCalculator::octaveBounds().minimum, 3);
    FrequencyValidator::minimumFrequency = 0;  // no note: the range is then open at the bottom
    EXPECT_TRUE(NoteCalculator::isValidIndex(-200));
    FrequencyValidator::minimumFrequency = 20;
}

TEST(Note, LetterAndOctaveRoundTripOverTheWholeRange) {
    for (int64_t index = -54; index <= 62; ++index) {  // the whole range
        SCOPED_TRACE(index);
        const Note note(index);
        const Note again = Note::fromLetter(note.letter(), note.octave());
        EXPECT_EQ(again.index(), index);
        EXPECT_EQ(again.string(), note.string());
        // The end notes lie just outside the accepted frequencies (19.445 Hz; 62 semitones up is one
        // ulp above the stated maximum), so only the inner ones can be found from their frequency.
        if (index > -54 && index < 62) {
            EXPECT_EQ(Note::fromFrequency(note.frequency()).index(), index);
        }
    }
    EXPECT_EQ(Note::fromLetter(Note::Letter::A, 3).index(), 0);
    EXPECT_EQ(Note::fromLetter(Note::Letter::C, 3).index(), -9);
    EXPECT_EQ(Note::fromLetter(Note::Letter::C, 4).index(), 3);
    EXPECT_EQ(Note::fromLetter(Note::Letter::B, 2).index(), -10);
    EXPECT_EQ(Note(0).higher().string(), "A#3");
    EXPECT_EQ(Note(3).lower().string(), "B3");
}

TEST(Note, FailsOutsideTheIndexAndOctaveBounds) {
    EXPECT_EQ(pitchErrorOf([] { Note::fromLetter(Note::Letter::C, -1); }), PitchError::Kind::invalidPitchIndex);
    EXPECT_EQ(pitchErrorOf([] { Note::fromLetter(Note::Letter::A, 9); }), PitchError::Kind::invalidOctave);
    EXPECT_EQ(pitchErrorOf([] { Note(-54).lower(); }), PitchError::Kind::invalidPitchIndex);
    EXPECT_EQ(pitchErrorOf([] { Note(62).higher(); }), PitchError::Kind::invalidPitchIndex);
    EXPECT_EQ(pitchErrorOf([] { NoteCalculator::validateOctave(-2); }), PitchError::Kind::invalidOctave);
}

TEST(Note, LettersAreTheTwelveSharpNamesExactly) {
    for (Note::Letter letter : Note::letterValues)
        EXPECT_EQ(Note::letterFromRawValue(Note::rawValue(letter)), letter);
    for (const char* text : {"Db", "c#", "H", "", "C# "}) EXPECT_FALSE(Note::letterFromRawValue(text)) << text;
}
