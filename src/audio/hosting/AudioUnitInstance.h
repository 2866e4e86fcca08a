#pragma once
// One hosted plug-in as an engine sees it, whether it runs in this process or, isolated, in a
// process of its own: planar float audio in and out, block by block. Created and destroyed off
// the render thread; run() is called on the render thread and allocates nothing.
#include <cstdint>
#include <optional>
#include <string>

namespace tl {

class AudioUnitInstance {
public:
    virtual ~AudioUnitInstance() = default;

    virtual const std::string& uri() const = 0;
    virtual double sampleRate() const = 0;
    virtual uint32_t maxFrames() const = 0;
    virtual uint32_t audioInputCount() const = 0;
    virtual uint32_t audioOutputCount() const = 0;
    // True when the plug-in runs in a separate process.
    virtual bool isIsolated() const = 0;

    // Runs `frames` frames (at most maxFrames; more are cut): inputs[i] feeds audio input i (nullptr
    // or missing: silence), outputs[i] receives audio output i (nullptr: dropped).
    virtual void run(const float* const* inputs, uint32_t inputCount, float* const* outputs, uint32_t outputCount,
                     uint32_t frames) = 0;

    // The value of a control input, by port index; the plug-in reads a new value at its next run.
    // Any thread. setControl answers false, and control nothing, for an index that is no control input.
    virtual bool setControl(uint32_t portIndex, float value) = 0;
    virtual std::optional<float> control(uint32_t portIndex) const = 0;
};

}  // namespace tl
