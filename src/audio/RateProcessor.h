#pragma once
// A processor whose output runs at another speed than its input (varispeed, time-pitch): it
// produces the frames asked of it and pulls as many input frames as that takes. Hosted by a node
// of the engine graph, which supplies the pull. render() runs on the render thread: no allocation,
// no locks, no files.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/EffectUnit.h"

namespace tl {

// Supplies input to a rate processor: fills `frames` frames of every channel (silence past the end).
class AudioInputPull {
public:
    virtual ~AudioInputPull() = default;
    virtual void pull(float* const* channels, uint32_t channelCount, uint32_t frames) = 0;
};

class RateProcessor {
public:
    virtual ~RateProcessor() = default;
    virtual std::string name() const = 0;
    virtual std::vector<EffectParameterInfo> parameters() const = 0;
    virtual bool setParameter(const std::string& identifier, float value) = 0;  // any thread
    virtual float parameter(const std::string& identifier) const = 0;

    // Off the render thread; may allocate.
    virtual void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) = 0;
    virtual void reset() = 0;

    // Writes exactly `frames` frames to `out`, pulling input through `input`. Render thread.
    virtual void render(float* const* out, uint32_t channelCount, uint32_t frames, AudioInputPull& input) = 0;

    virtual double latencySeconds() const { return 0; }
};

}  // namespace tl
