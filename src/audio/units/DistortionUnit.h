#pragma once
// The multi-stage distortion: a feedback comb (delay, decay), a decimator (sample-rate and bit
// reduction), a two-oscillator ring modulator, a polynomial waveshaper, a soft clipper driven by
// the pre-gain, and a final wet/dry mix; each stage has its own mix. Twenty-two factory
// characters set all sixteen parameters. Used by "distortion" inserts; process() runs on the
// render thread.
#include <array>
#include <atomic>
#include <vector>

#include "audio/units/UnitParameters.h"

namespace tl {

class DistortionUnit : public TableEffect {
public:
    // Addresses as stored mix documents key them.
    enum Parameter : size_t {
        delay,
        decay,
        delayMix,
        decimation,
        rounding,
        decimationMix,
        linearTerm,
        squaredTerm,
        cubicTerm,
        polynomialMix,
        ringModFreq1,
        ringModFreq2,
        ringModBalance,
        ringModMix,
        preGain,
        wetDryMix,
    };
    static constexpr int kPresetCount = 22;

    DistortionUnit();
    std::string name() const override { return "Distortion"; }

    std::vector<Preset> factoryPresets() const override;
    bool loadFactoryPreset(int number) override;
    int currentPreset() const { return preset_.load(std::memory_order_relaxed); }

    void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) override;
    void process(float* const* channels, uint32_t channelCount, uint32_t frames) override;
    void reset() override;
    double tailSeconds() const override;

private:
    struct Channel {
        std::vector<float> comb;
        float held = 0, holdPhase = 1;
        float dcIn = 0, dcOut = 0;
    };
    void configure();

    double sampleRate_ = 44100;
    std::atomic<int> preset_{-1};
    uint64_t seenChanges_ = 0;
    std::vector<Channel> channels_;
    size_t combMask_ = 0, combPosition_ = 0;

    // Settings read once per block.
    size_t combDelay_ = 1;
    float combFeedback_ = 0, combMix_ = 0;
    float holdStep_ = 1, levels_ = 0, decimateMix_ = 0;
    float linear_ = 1, squared_ = 0, cubic_ = 0, polyMix_ = 0;
    float ringBalance_ = 0.5f, ringMix_ = 0;
    std::array<float, 2> oscCos_{1, 1}, oscSin_{0, 0}, oscStepCos_{1, 1}, oscStepSin_{0, 0};
    float drive_ = 0.5f, finalMix_ = 0.5f, dcCoefficient_ = 0.999f;
    float appliedFinalMix_ = 0.5f;  // the mix the last block ended on; a new mix glides from it
    bool running_ = false;
};

}  // namespace tl
