#pragma once
// The one interface of an effect: parameters by identifier, a prepare step off the render thread,
// and a process call on the render thread that works in place on planar float channels. Built-in
// units (reverb, delay, EQ, ...) and our own card processors implement it; engines host it in a
// unit node. process() must not allocate, lock or touch files.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tl {

struct EffectParameterInfo {
    uint64_t address = 0;       // the number stored mix documents key the value by
    std::string identifier;     // stable key, e.g. "wetDryMix"
    std::string name;           // shown to a person
    std::string unit;           // "dB", "Hz", "s", "%", "" ...
    float minValue = 0;
    float maxValue = 1;
    float defaultValue = 0;
};

class EffectUnit {
public:
    virtual ~EffectUnit() = default;

    virtual std::string name() const = 0;
    virtual std::vector<EffectParameterInfo> parameters() const = 0;

    // Values are clamped to the parameter's range; an unknown identifier is ignored and reported
    // by a false answer. Safe to call from any thread while processing runs (atomics inside).
    virtual bool setParameter(const std::string& identifier, float value) = 0;
    virtual float parameter(const std::string& identifier) const = 0;

    // Built-in presets by number (reverb rooms, distortion characters); none for most units.
    struct Preset {
        int number = 0;
        std::string name;
    };
    virtual std::vector<Preset> factoryPresets() const { return {}; }
    // Applies a factory preset; false for an unknown number. Not on the render thread.
    virtual bool loadFactoryPreset(int /*number*/) { return false; }

    // Called off the render thread before processing at this rate and channel count, and again
    // when they change; may allocate.
    virtual void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) = 0;

    // In place, `frames` frames of every channel (channels as prepared). Render thread.
    virtual void process(float* const* channels, uint32_t channelCount, uint32_t frames) = 0;

    // Units whose processing of a block falls into parts that each depend only on the part
    // before for the same block and on their own past: processPart(0 .. partCount() - 1) on the
    // same channels in turn is process(), and part p of a block may run at the same time as part
    // p + 1 of the block before (on another thread, at most `frames` as prepared). A part may
    // only change the channels when it is the last. Long offline renders use this to spread one
    // unit over several cores.
    virtual uint32_t partCount() const { return 1; }
    virtual void processPart(uint32_t /*part*/, float* const* channels, uint32_t channelCount, uint32_t frames) {
        process(channels, channelCount, frames);
    }

    // Clears delay lines and envelopes (a new start, a seek). Not on the render thread.
    virtual void reset() = 0;

    // Frames of delay the unit adds, and seconds it keeps sounding after its input stops.
    virtual double latencySeconds() const { return 0; }
    virtual double tailSeconds() const { return 0; }

    // A bypassed unit passes its input through unchanged.
    void setBypass(bool bypass) { bypass_.store(bypass, std::memory_order_relaxed); }
    bool bypass() const { return bypass_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> bypass_{false};
};

}  // namespace tl
