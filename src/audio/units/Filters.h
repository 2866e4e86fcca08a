#pragma once
// The single-section filter units: resonant low-pass and high-pass (cutoff in Hz, resonance as the
// gain in dB at the cutoff) and a band-pass (centre frequency in Hz, bandwidth in cents). Made by
// the built-in unit factory for inserts, the offline filter commands and the filter dialog preview;
// parameters are set from any thread, process() runs on the render thread.
#include <vector>

#include "audio/units/DspSupport.h"
#include "audio/units/UnitParameters.h"

namespace tl {

// A second-order filter whose design the subclass gives; coefficients are recomputed once per
// block when a parameter changed.
class BiquadFilterUnit : public TableEffect {
public:
    void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) override;
    void process(float* const* channels, uint32_t channelCount, uint32_t frames) override;
    void reset() override;

protected:
    using TableEffect::TableEffect;
    virtual dsp::Biquad design(double sampleRate) const = 0;

    double sampleRate_ = 44100;

private:
    std::vector<dsp::BiquadState> states_;
    dsp::Biquad coefficients_;
    uint64_t seenChanges_ = 0;
};

class ResonantPassFilter : public BiquadFilterUnit {
public:
    enum class Kind { lowPass, highPass };
    enum Parameter : size_t { cutoffFrequency, resonance };

    explicit ResonantPassFilter(Kind kind);
    std::string name() const override;

protected:
    dsp::Biquad design(double sampleRate) const override;

private:
    Kind kind_;
};

class BandPassFilter : public BiquadFilterUnit {
public:
    enum Parameter : size_t { centerFrequency, bandwidth };

    BandPassFilter();
    std::string name() const override { return "Band-pass"; }

protected:
    dsp::Biquad design(double sampleRate) const override;
};

}  // namespace tl
