#pragma once
// The dynamics processor: a compressor above the threshold whose output level rises at most
// `headRoom` dB above it (a smooth curve with unity slope at the threshold that flattens towards
// threshold + head room), a downward expander below the expansion threshold, attack and release
// on a peak envelope linked across channels, and a master gain. Used by "compressor" inserts, the
// offline Compressor command and its dialog preview; process() runs on the render thread.
#include <vector>

#include "audio/units/UnitParameters.h"

namespace tl {

class DynamicsProcessor : public TableEffect {
public:
    // Addresses as stored mix documents key them.
    enum Parameter : size_t {
        threshold,
        headRoom,
        expansionRatio,
        expansionThreshold,
        attackTime,
        releaseTime,
        masterGain,
    };

    DynamicsProcessor();
    std::string name() const override { return "Dynamics Processor"; }

    void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) override;
    void process(float* const* channels, uint32_t channelCount, uint32_t frames) override;
    void reset() override;

private:
    void processChunk(float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames);

    double sampleRate_ = 44100;
    std::vector<float> gains_;  // per frame of a chunk
    float envelope_ = 0;
    uint64_t seenChanges_ = 0;
    float attack_ = 1, release_ = 1, master_ = 1;
    float threshold_ = -20, headRoom_ = 5, expansionThreshold_ = -100, expansionSlope_ = 1;
};

}  // namespace tl
