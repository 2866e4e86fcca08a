#include "audio/units/BuiltInUnits.h"

#include "audio/units/DelayUnit.h"
#include "audio/units/DistortionUnit.h"
#include "audio/units/DynamicsProcessor.h"
#include "audio/units/Filters.h"
#include "audio/units/ParametricEQ.h"
#include "audio/units/PeakLimiter.h"
#include "audio/units/ReverbUnit.h"
#include "audio/units/TimePitchUnit.h"
#include "audio/units/VarispeedUnit.h"

namespace tl {

std::unique_ptr<EffectUnit> makeBuiltInEffect(const std::string& kind) {
    if (kind == "reverb") return std::make_unique<ReverbUnit>();
    if (kind == "delay") return std::make_unique<DelayUnit>();
    if (kind == "distortion") return std::make_unique<DistortionUnit>();
    if (kind == "compressor" || kind == "dynamics") return std::make_unique<DynamicsProcessor>();
    if (kind == "eq") return std::make_unique<ParametricEQ>(3);
    if (kind == "limiter") return std::make_unique<PeakLimiter>();
    if (kind == "lowpass") return std::make_unique<ResonantPassFilter>(ResonantPassFilter::Kind::lowPass);
    if (kind == "highpass") return std::make_unique<ResonantPassFilter>(ResonantPassFilter::Kind::highPass);
    if (kind == "bandpass") return std::make_unique<BandPassFilter>();
    return nullptr;
}

std::unique_ptr<RateProcessor> makeBuiltInRateProcessor(const std::string& kind) {
    if (kind == "varispeed") return std::make_unique<VarispeedUnit>();
    if (kind == "timepitch") return std::make_unique<TimePitchUnit>();
    return nullptr;
}

}  // namespace tl
