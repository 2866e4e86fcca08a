#pragma once
// Varispeed: plays its input faster or slower, pitch following speed, by resampling with a
// windowed-sinc interpolator whose cutoff follows the rate (no aliasing when speeding up). Rate
// and cents are two views of one setting. The input is pulled through the host's AudioInputPull;
// output frame n sits at input position n x rate, so the unit adds no latency. Used by the Library
// player chain; render() runs on the render thread and allocates nothing.
#include <vector>

#include "audio/units/UnitParameters.h"

namespace tl {

class VarispeedUnit : public TableRateProcessor {
public:
    // Addresses as stored documents key them.
    enum Parameter : size_t { rate, cents };

    VarispeedUnit();
    std::string name() const override { return "Varispeed"; }

    // Setting either the rate or the cents sets the other to match.
    bool setParameter(const std::string& identifier, float value) override;

    void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) override;
    void reset() override;
    void render(float* const* out, uint32_t channelCount, uint32_t frames, AudioInputPull& input) override;

    // Input frames consumed so far (pulled and passed) since the last reset, at fractional precision.
    double inputPosition() const { return consumed_ + position_ - kHistory; }

private:
    void renderChunk(float* const* out, uint32_t channelCount, uint32_t frames, AudioInputPull& input);

    static constexpr int kZeroCrossings = 16;  // half width of the kernel at unity rate
    static constexpr int kPhases = 512;        // table steps per input sample
    static constexpr float kMaxRate = 4.0f;
    static constexpr int kHistory = static_cast<int>(kZeroCrossings * kMaxRate) + 2;

    std::vector<float> table_;  // windowed sinc, kZeroCrossings * kPhases + 2 entries
    std::vector<std::vector<float>> history_;
    std::vector<float*> pullPointers_;
    uint32_t channels_ = 0, maxFrames_ = 0;
    size_t filled_ = 0;      // valid frames in history_
    double position_ = 0;    // position of the next output frame in history_ frames
    double consumed_ = 0;    // frames dropped from the front of history_
};

}  // namespace tl
