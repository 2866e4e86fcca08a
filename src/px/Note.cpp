#include "px/Note.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace px {

namespace {
constexpr std::array<std::string_view, 12> kRawValues = {"C", "C#", "D", "D#", "E", "F",
                                                         "F#", "G", "G#", "A", "A#", "B"};

int64_t letterCount() { return static_cast<int64_t>(NoteCalculator::letters.size()); }

// Octave of an index without the range check (the bounds are derived through it).
int64_t uncheckedOctave(int64_t index) {
    const int64_t n = letterCount();
    if (index < 0) return NoteCalculator::standardOctave - ((-index + 2) / n);
    return NoteCalculator::standardOctave + ((index + 9) / n);
}

// Nearest semitone with halves away from zero, without the range check.
int64_t uncheckedIndex(double frequency) {
    const double x = static_cast<double>(letterCount()) * std::log2(frequency / NoteCalculator::standardFrequency);
    return static_cast<int64_t>(std::round(x));
}
}  // namespace

std::string_view Note::rawValue(Letter letter) { return kRawValues[static_cast<size_t>(letter)]; }

std::optional<Note::Letter> Note::letterFromRawValue(std::string_view text) {
    for (size_t i = 0; i < kRawValues.size(); ++i)
        if (kRawValues[i] == text) return static_cast<Letter>(i);
    return std::nullopt;
}

Note::Note(int64_t index)
    : index_(index),
      letter_(NoteCalculator::letterForIndex(index)),
      octave_(NoteCalculator::octaveForIndex(index)),
      frequency_(NoteCalculator::frequencyForIndex(index)) {}

Note Note::fromFrequency(double frequency) { return Note(NoteCalculator::indexForFrequency(frequency)); }

Note Note::fromLetter(Letter letter, int64_t octave) {
    const int64_t index = NoteCalculator::indexForLetter(letter, octave);
    NoteCalculator::validateIndex(index);
    return Note(index, letter, octave, NoteCalculator::frequencyForIndex(index));
}

std::string Note::string() const { return std::string(rawValue(letter_)) + std::to_string(octave_); }

NoteCalculator::Bounds NoteCalculator::indexBounds() {
    // A range set to a frequency that cannot name a note (0, negative, NaN) would make the log
    // meaningless; such a bound is taken at the nearest finite index instead of failing.
    auto index = [](double frequency, int64_t fallback) {
        if (!(frequency > 0) || !std::isfinite(frequency)) return fallback;
        return uncheckedIndex(frequency);
    };
    return {index(FrequencyValidator::minimumFrequency, INT32_MIN), index(FrequencyValidator::maximumFrequency, INT32_MAX)};
}

NoteCalculator::Bounds NoteCalculator::octaveBounds() {
    const Bounds indices = indexBounds();
    return {uncheckedOctave(indices.minimum), uncheckedOctave(indices.maximum)};
}

int64_t NoteCalculator::indexForFrequency(double frequency) {
    FrequencyValidator::validate(frequency);
    return uncheckedIndex(frequency);
}

double NoteCalculator::frequencyForIndex(int64_t index) {
    validateIndex(index);
    return standardFrequency * std::pow(2.0, static_cast<double>(index) / static_cast<double>(letterCount()));
}

int64_t NoteCalculator::octaveForIndex(int64_t index) {
    validateIndex(index);
    return uncheckedOctave(index);
}

Note::Letter NoteCalculator::letterForIndex(int64_t index) {
    validateIndex(index);
    const int64_t n = letterCount();
    const int64_t position = ((index % n) + n) % n;
    return letters[static_cast<size_t>(position)];
}

int64_t NoteCalculator::indexForLetter(Note::Letter letter, int64_t octave) {
    validateOctave(octave);
    const auto found = std::find(letters.begin(), letters.end(), letter);
    const int64_t position = found == letters.end() ? 0 : found - letters.begin();
    int64_t index = position + letterCount() * (octave - standardOctave);
    // Letters from C on belong to the octave that starts at C, above the reference A.
    if (position >= 3) index -= letterCount();
    return index;
}

bool NoteCalculator::isValidIndex(int64_t index) {
    const Bounds bounds = indexBounds();
    return index >= bounds.minimum && index <= bounds.maximum;
}

void NoteCalculator::validateIndex(int64_t index) {
    if (!isValidIndex(index)) throw PitchError(PitchError::Kind::invalidPitchIndex);
}

bool NoteCalculator::isValidOctave(int64_t octave) {
    const Bounds bounds = octaveBounds();
    return octave >= bounds.minimum && octave <= bounds.maximum;
}

void NoteCalculator::validateOctave(int64_t octave) {
    if (!isValidOctave(octave)) throw PitchError(PitchError::Kind::invalidOctave);
}

}  // namespace px
