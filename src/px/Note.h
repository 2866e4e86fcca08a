#pragma once
// Musical notes on the equal-tempered twelve-note scale tuned to A = 440 Hz, with the framework's
// own octave numbering: 440 Hz is A3 and octaves change at C. The Library names a sound's
// detected pitch with Note(frequency).string(). Value types and static functions; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "px/FrequencyValidator.h"

namespace px {

class Note {
public:
    enum class Letter { C, CSharp, D, DSharp, E, F, FSharp, G, GSharp, A, ASharp, B };
    // "C", "C#", ... "B": sharps only.
    static std::string_view rawValue(Letter letter);
    // Exactly one of the twelve raw values (case-sensitive); nothing otherwise.
    static std::optional<Letter> letterFromRawValue(std::string_view text);
    // The twelve letters from C to B.
    static inline std::vector<Letter> letterValues = {Letter::C, Letter::CSharp, Letter::D, Letter::DSharp,
                                                      Letter::E, Letter::F, Letter::FSharp, Letter::G,
                                                      Letter::GSharp, Letter::A, Letter::ASharp, Letter::B};

    // Each throws PitchError when the index, frequency or octave is out of range.
    explicit Note(int64_t index);
    // The nearest note; the stored frequency is the note's own, not the one given.
    static Note fromFrequency(double frequency);
    static Note fromLetter(Letter letter, int64_t octave);

    int64_t index() const { return index_; }   // semitones from A3 (440 Hz)
    Letter letter() const { return letter_; }
    int64_t octave() const { return octave_; }
    double frequency() const { return frequency_; }  // Hz, 440 × 2^(index / 12)

    Note lower() const { return Note(index_ - 1); }
    Note higher() const { return Note(index_ + 1); }
    // The letter followed by the octave: "A3", "C#4", "D#-1".
    std::string string() const;

private:
    Note(int64_t index, Letter letter, int64_t octave, double frequency)
        : index_(index), letter_(letter), octave_(octave), frequency_(frequency) {}

    int64_t index_;
    Letter letter_;
    int64_t octave_;
    double frequency_;
};

class NoteCalculator {
public:
    static constexpr double standardFrequency = 440.0;
    static constexpr int64_t standardOctave = 3;
    // Starting at the reference letter A.
    static inline std::vector<Note::Letter> letters = {
        Note::Letter::A, Note::Letter::ASharp, Note::Letter::B, Note::Letter::C, Note::Letter::CSharp,
        Note::Letter::D, Note::Letter::DSharp, Note::Letter::E, Note::Letter::F, Note::Letter::FSharp,
        Note::Letter::G, Note::Letter::GSharp};

    struct Bounds {
        int64_t minimum;
        int64_t maximum;
    };
    // Derived from FrequencyValidator's range at every call: (-54, 62) and (-1, 8) by default.
    static Bounds indexBounds();
    static Bounds octaveBounds();

    static int64_t indexForFrequency(double frequency);       // throws invalidFrequency
    static double frequencyForIndex(int64_t index);            // throws invalidPitchIndex
    static int64_t octaveForIndex(int64_t index);              // throws invalidPitchIndex
    static Note::Letter letterForIndex(int64_t index);         // throws invalidPitchIndex
    static int64_t indexForLetter(Note::Letter letter, int64_t octave);  // throws invalidOctave

    static bool isValidIndex(int64_t index);
    static void validateIndex(int64_t index);
    static bool isValidOctave(int64_t octave);
    static void validateOctave(int64_t octave);
};

}  // namespace px
