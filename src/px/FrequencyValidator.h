#pragma once
// The frequency range the pitch code accepts, and the errors of note naming. The range is
// process-wide and may be changed, though nothing in the program does; read on any thread.
#include <stdexcept>
#include <string>

namespace px {

class PitchError : public std::runtime_error {
public:
    enum class Kind { invalidFrequency, invalidWavelength, invalidPeriod, invalidPitchIndex, invalidOctave };
    explicit PitchError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class FrequencyValidator {
public:
    // Hz, both ends inclusive. The maximum is the note 62 semitones above 440 Hz.
    static inline double minimumFrequency = 20.0;
    static inline double maximumFrequency = 15804.26564019597;

    // True when the frequency is above 0 and within [minimumFrequency, maximumFrequency].
    static bool isValid(double frequency);
    // Throws PitchError invalidFrequency when isValid is false.
    static void validate(double frequency);
};

}  // namespace px
