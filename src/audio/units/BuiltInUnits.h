#pragma once
// Makes the built-in effect units by kind, as inserts, offline commands and previews name them,
// and the two rate processors. The parameter tables, addresses and presets are the units' own
// (see each unit's header); loose name lookup is in UnitParameters.h.
#include <memory>
#include <string>

#include "audio/EffectUnit.h"
#include "audio/RateProcessor.h"

namespace tl {

// "reverb", "delay", "distortion", "compressor" (also "dynamics"), "eq" (three bands), "limiter",
// "lowpass", "highpass", "bandpass"; nullptr for any other text (kinds are compared exactly).
std::unique_ptr<EffectUnit> makeBuiltInEffect(const std::string& kind);

// "varispeed" or "timepitch"; nullptr otherwise.
std::unique_ptr<RateProcessor> makeBuiltInRateProcessor(const std::string& kind);

}  // namespace tl
