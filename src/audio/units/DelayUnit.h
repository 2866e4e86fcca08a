#pragma once
// The echo unit: a delay line per channel with feedback through a low-pass filter, mixed with the
// dry signal. Each repeat is the previous one times the feedback (negative feedback flips the
// sign of every repeat), darkened by the filter. Used by the Tracks delay bus and inserts, the
// offline Delay command and its dialog preview; process() runs on the render thread.
#include <vector>

#include "audio/units/DspSupport.h"
#include "audio/units/UnitParameters.h"

namespace tl {

class DelayUnit : public TableEffect {
public:
    // Addresses as stored mix documents key them.
    enum Parameter : size_t { wetDryMix, delayTime, feedback, lowPassCutoff };

    static constexpr double kMaxDelaySeconds = 2.0;

    DelayUnit();
    std::string name() const override { return "Delay"; }

    void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) override;
    void process(float* const* channels, uint32_t channelCount, uint32_t frames) override;
    void reset() override;
    double tailSeconds() const override;

private:
    struct Channel {
        std::vector<float> line;
        dsp::BiquadState filter;
    };
    void updateSettings();

    double sampleRate_ = 44100;
    std::vector<Channel> channels_;
    size_t mask_ = 0;
    size_t writeIndex_ = 0;
    uint64_t seenChanges_ = 0;

    // Settings read once per block.
    float mix_ = 1, feedback_ = 0.5f;
    float appliedMix_ = 1;  // the mix the last block ended on; a new mix glides from it
    bool filtering_ = true;
    dsp::Biquad filterDesign_;
    // A change of delay time crossfades from the old tap to the new one.
    size_t delayFrames_ = 0, previousDelayFrames_ = 0;
    uint32_t fadeLength_ = 1, fadeLeft_ = 0;
    bool running_ = false;  // settings made before the first block apply without a fade
};

}  // namespace tl
