#include "audio/units/Filters.h"

#include <cmath>

namespace tl {

void BiquadFilterUnit::prepare(double sampleRate, uint32_t channelCount, uint32_t /*maxFrames*/) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100;
    params_.setSampleRate(sampleRate_);
    states_.assign(channelCount, dsp::BiquadState{});
    seenChanges_ = 0;
}

void BiquadFilterUnit::process(float* const* channels, uint32_t channelCount, uint32_t frames) {
    if (bypass()) return;
    const uint64_t changes = params_.changeCount();
    if (changes != seenChanges_) {
        seenChanges_ = changes;
        coefficients_ = design(sampleRate_);
    }
    const uint32_t count = std::min<uint32_t>(channelCount, static_cast<uint32_t>(states_.size()));
    for (uint32_t c = 0; c < count; ++c) states_[c].process(coefficients_, channels[c], frames);
}

void BiquadFilterUnit::reset() {
    for (auto& state : states_) state.clear();
}

ResonantPassFilter::ResonantPassFilter(Kind kind)
    : BiquadFilterUnit({
          {0, "cutoffFrequency", "Cutoff Frequency", "Hz", 10, 22050, 6900},
          {1, "resonance", "Resonance", "dB", -20, 40, 0},
      }),
      kind_(kind) {
    params_.limitToNyquist(cutoffFrequency);
}

std::string ResonantPassFilter::name() const { return kind_ == Kind::lowPass ? "Low-pass" : "High-pass"; }

dsp::Biquad ResonantPassFilter::design(double sampleRate) const {
    // The resonance is the gain at the cutoff: a second-order section's gain there equals its Q,
    // so 0 dB is a flat corner with no bump and every dB above it is a dB of peak.
    const double q = std::pow(10.0, params_[resonance] / 20.0);
    const double frequency = params_[cutoffFrequency];
    return kind_ == Kind::lowPass ? dsp::Biquad::lowPass(sampleRate, frequency, q)
                                  : dsp::Biquad::highPass(sampleRate, frequency, q);
}

BandPassFilter::BandPassFilter()
    : BiquadFilterUnit({
          {0, "centerFrequency", "Center Frequency", "Hz", 20, 22050, 5000},
          {1, "bandwidth", "Bandwidth", "cents", 100, 12000, 600},
      }) {
    params_.limitToNyquist(centerFrequency);
}

dsp::Biquad BandPassFilter::design(double sampleRate) const {
    const double frequency = params_[centerFrequency];
    const double octaves = params_[bandwidth] / 1200.0;
    return dsp::Biquad::bandPass(sampleRate, frequency, dsp::qForBandwidth(sampleRate, frequency, octaves));
}

}  // namespace tl
