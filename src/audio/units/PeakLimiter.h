#pragma once
// The master peak limiter: a look-ahead brickwall limiter whose output never exceeds full scale.
// The signal is delayed by the attack time; the gain needed by every sample in that window is
// known before the sample leaves, so the gain ramps down over the attack time to meet the loudest
// peak exactly, and recovers with the decay time. The delay is reported as the unit's latency.
// Used by the Tracks master chain and "limiter" inserts; process() runs on the render thread.
#include <array>
#include <vector>

#include "audio/units/UnitParameters.h"

namespace tl {

class PeakLimiter : public TableEffect {
public:
    // Addresses as stored mix documents key them.
    enum Parameter : size_t { attackTime, decayTime, preGain };

    // The output ceiling, full scale.
    static constexpr float kCeiling = 1.0f;
    static constexpr double kMaxAttackSeconds = 0.03;

    PeakLimiter();
    std::string name() const override { return "Peak Limiter"; }

    void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) override;
    void process(float* const* channels, uint32_t channelCount, uint32_t frames) override;
    void reset() override;
    double latencySeconds() const override;
    double tailSeconds() const override;

    // The look-ahead in frames at the prepared rate (the latency in frames).
    uint32_t lookAheadFrames() const;

private:
    static constexpr uint32_t kChunk = 256;  // frames worked on pass by pass

    void restartWindow(uint32_t window);
    void processChunk(float* const* channels, uint32_t count, uint32_t offset, uint32_t frames);

    double sampleRate_ = 44100;
    uint64_t seenChanges_ = 0;
    float preGain_ = 1, release_ = 1;

    // Per channel delay lines, ring-indexed with mask_.
    std::vector<std::vector<float>> lines_;
    size_t mask_ = 0;
    size_t position_ = 0;

    // Window of `window_` frames: a running minimum of the gain every frame needs (a monotonic
    // queue of positions and gains), then a moving average of that minimum over the same window.
    uint32_t window_ = 1;
    std::vector<uint64_t> queuePositions_;
    std::vector<float> queueGains_;
    size_t queueHead_ = 0, queueSize_ = 0;
    std::vector<float> averageRing_;
    uint32_t averageSlot_ = 0;  // frameCount_ modulo the window
    double averageSum_ = 0;
    uint64_t frameCount_ = 0;
    float gain_ = 1;
    std::array<float, kChunk> chunkGains_{};  // peaks, then gains, of the chunk under way
};

}  // namespace tl
