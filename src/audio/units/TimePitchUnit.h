#pragma once
// Time-pitch: changes speed without changing pitch and pitch without changing speed. Rubber Band's
// real-time stretcher changes the duration by pitch / rate, then the varispeed resampler plays that
// back pitch times faster, which restores the duration asked for and moves the pitch. The input is
// pulled ahead by the stretcher's own delay, so output frame n lines up with input frame
// n x rate and the unit reports no latency. Used by the Library player chain, the offline Pitch
// Shift and Time Stretch commands and their dialog previews. prepare() and reset() allocate;
// render() runs on the render thread and allocates nothing.
#include <memory>
#include <vector>

#include "audio/units/UnitParameters.h"
#include "audio/units/VarispeedUnit.h"

namespace RubberBand {
class RubberBandStretcher;
}

namespace tl {

class TimePitchUnit : public TableRateProcessor {
public:
    // Addresses as stored documents key them.
    enum Parameter : size_t { rate, pitch, overlap };

    TimePitchUnit();
    ~TimePitchUnit() override;
    std::string name() const override { return "Time-Pitch"; }

    // The overlap picks the stretcher's analysis window when the unit is prepared: below 6, the
    // short window (crisper, less delay); otherwise the standard multi-resolution analysis.
    void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) override;
    void reset() override;
    void render(float* const* out, uint32_t channelCount, uint32_t frames, AudioInputPull& input) override;

private:
    // The stretched signal, as the resampler pulls it.
    class Stretched : public AudioInputPull {
    public:
        explicit Stretched(TimePitchUnit& owner) : owner_(owner) {}
        void pull(float* const* channels, uint32_t channelCount, uint32_t frames) override;

    private:
        TimePitchUnit& owner_;
    };

    void applyRatios();
    void renderStretched(float* const* out, uint32_t channelCount, uint32_t frames);

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    VarispeedUnit resampler_;
    Stretched stretched_{*this};
    AudioInputPull* input_ = nullptr;  // the host's input during render()
    std::vector<std::vector<float>> scratch_;
    std::vector<float*> scratchPointers_;
    std::vector<float*> outPointers_;
    uint32_t channels_ = 0;
    size_t toDrop_ = 0;
    uint64_t seenChanges_ = 0;
    static constexpr uint32_t kBlock = 1024;
};

}  // namespace tl
