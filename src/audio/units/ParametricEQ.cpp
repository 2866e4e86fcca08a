#include "audio/units/ParametricEQ.h"

#include <cmath>

namespace tl {

namespace {
// Q of the plain (non-resonant) pass and shelf types: Butterworth, a corner with no overshoot.
constexpr double kFlatQ = 0.70710678118654752;
}  // namespace

std::vector<EffectParameterInfo> ParametricEQ::makeParameters(uint32_t bandCount) {
    std::vector<EffectParameterInfo> infos;
    infos.push_back({kGlobalGainAddress, "globalGain", "Global Gain", "dB", -96, 24, 0});
    for (uint32_t b = 0; b < bandCount; ++b) {
        const std::string n = std::to_string(b + 1);
        infos.push_back({kBypassBase + b, bandParameter("bypass", b), "Band " + n + " Bypass", "", 0, 1, 0});
        infos.push_back({kTypeBase + b, bandParameter("filterType", b), "Band " + n + " Filter Type", "", 0, 10, 0});
        infos.push_back({kFrequencyBase + b, bandParameter("frequency", b), "Band " + n + " Frequency", "Hz", 20, 22050,
                         1000});
        infos.push_back({kGainBase + b, bandParameter("gain", b), "Band " + n + " Gain", "dB", -96, 24, 0});
        infos.push_back({kBandwidthBase + b, bandParameter("bandwidth", b), "Band " + n + " Bandwidth", "octaves", 0.05f,
                         5, 0.5f});
    }
    return infos;
}

ParametricEQ::ParametricEQ(uint32_t bandCount)
    : TableEffect(makeParameters(bandCount)), bandCount_(bandCount), coefficients_(bandCount), active_(bandCount, 0) {
    for (uint32_t b = 0; b < bandCount; ++b) params_.limitToNyquist(indexOf(kFrequencyBase, b));
}

void ParametricEQ::setBand(uint32_t band, FilterType type, float frequency, float bandwidthOctaves, float gainDb,
                           bool bypass) {
    if (band >= bandCount_) return;
    params_.setAt(indexOf(kTypeBase, band), static_cast<float>(type));
    params_.setAt(indexOf(kFrequencyBase, band), frequency);
    params_.setAt(indexOf(kBandwidthBase, band), bandwidthOctaves);
    params_.setAt(indexOf(kGainBase, band), gainDb);
    params_.setAt(indexOf(kBypassBase, band), bypass ? 1.0f : 0.0f);
}

void ParametricEQ::prepare(double sampleRate, uint32_t channelCount, uint32_t /*maxFrames*/) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100;
    params_.setSampleRate(sampleRate_);
    channels_ = channelCount;
    states_.assign(static_cast<size_t>(channelCount) * bandCount_, dsp::BiquadState{});
    seenChanges_ = 0;
}

dsp::Biquad ParametricEQ::bandDesign(uint32_t band) const {
    if (band >= bandCount_ || params_[indexOf(kBypassBase, band)] >= 0.5f) return dsp::Biquad::identity();
    const double fs = sampleRate_;
    const double f = params_[indexOf(kFrequencyBase, band)];
    const double gain = params_[indexOf(kGainBase, band)];
    const double q = dsp::qForBandwidth(fs, f, params_[indexOf(kBandwidthBase, band)]);
    using dsp::Biquad;
    switch (static_cast<FilterType>(std::lround(params_[indexOf(kTypeBase, band)]))) {
    case FilterType::parametric: return Biquad::peaking(fs, f, q, gain);
    case FilterType::lowPass: return Biquad::lowPass(fs, f, kFlatQ);
    case FilterType::highPass: return Biquad::highPass(fs, f, kFlatQ);
    case FilterType::resonantLowPass: return Biquad::lowPass(fs, f, q);
    case FilterType::resonantHighPass: return Biquad::highPass(fs, f, q);
    case FilterType::bandPass: return Biquad::bandPass(fs, f, q);
    case FilterType::bandStop: return Biquad::bandStop(fs, f, q);
    case FilterType::lowShelf: return Biquad::lowShelf(fs, f, kFlatQ, gain);
    case FilterType::highShelf: return Biquad::highShelf(fs, f, kFlatQ, gain);
    case FilterType::resonantLowShelf: return Biquad::lowShelf(fs, f, q, gain);
    case FilterType::resonantHighShelf: return Biquad::highShelf(fs, f, q, gain);
    }
    return Biquad::identity();
}

void ParametricEQ::redesign() {
    for (uint32_t b = 0; b < bandCount_; ++b) {
        coefficients_[b] = bandDesign(b);
        const auto& c = coefficients_[b];
        // A parametric band at 0 dB (or a bypassed band) is exactly the identity: skip its arithmetic.
        const bool active = !(c.b0 == 1 && c.b1 == c.a1 && c.b2 == c.a2);
        // A band that comes back starts from rest, not from the state it had when it went idle.
        if (active && !active_[b])
            for (uint32_t ch = 0; ch < channels_; ++ch) states_[static_cast<size_t>(ch) * bandCount_ + b].clear();
        active_[b] = active;
    }
    globalGain_ = dsp::dbToGain(params_[0]);
}

void ParametricEQ::process(float* const* channels, uint32_t channelCount, uint32_t frames) {
    if (bypass()) return;
    const uint64_t changes = params_.changeCount();
    if (changes != seenChanges_) {
        seenChanges_ = changes;
        redesign();
    }
    const uint32_t count = std::min(channelCount, channels_);
    for (uint32_t c = 0; c < count; ++c) {
        float* samples = channels[c];
        for (uint32_t b = 0; b < bandCount_; ++b)
            if (active_[b]) states_[static_cast<size_t>(c) * bandCount_ + b].process(coefficients_[b], samples, frames);
        if (globalGain_ != 1.0f)
            for (uint32_t i = 0; i < frames; ++i) samples[i] *= globalGain_;
    }
}

void ParametricEQ::reset() {
    for (auto& state : states_) state.clear();
}

}  // namespace tl
