#include "px/FrequencyValidator.h"

namespace px {

namespace {
const char* describe(PitchError::Kind kind) {
    switch (kind) {
        case PitchError::Kind::invalidFrequency: return "invalid frequency";
        case PitchError::Kind::invalidWavelength: return "invalid wavelength";
        case PitchError::Kind::invalidPeriod: return "invalid period";
        case PitchError::Kind::invalidPitchIndex: return "invalid pitch index";
        case PitchError::Kind::invalidOctave: return "invalid octave";
    }
    return "invalid pitch";
}
}  // namespace

PitchError::PitchError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

bool FrequencyValidator::isValid(double frequency) {
    return frequency > 0 && frequency >= minimumFrequency && frequency <= maximumFrequency;
}

void FrequencyValidator::validate(double frequency) {
    if (!isValid(frequency)) throw PitchError(PitchError::Kind::invalidFrequency);
}

}  // namespace px
