#pragma once
// Sample-rate conversion of a running stream inside the engine graph (a mixer input at another
// rate than the mixer, a player fed a file at another rate). Linear interpolation on an exact
// rational clock, so a conversion that runs for hours never drifts by a frame. Made off the render
// thread; push and pull allocate nothing. One thread uses an object at a time.
#include <cstdint>
#include <vector>

namespace tl {

class StreamResampler {
public:
    // maxPush / maxPull: the most frames one call hands in or asks for. leadIn: start with a few
    // frames of silence, for a consumer that pushes and pulls whole blocks of fixed sizes; one
    // that pushes what inputFramesNeeded asks for needs none.
    StreamResampler(double inRate, double outRate, uint32_t channels, uint32_t maxPush, uint32_t maxPull,
                    bool leadIn = true);

    uint32_t channelCount() const { return channels_; }

    // Input frames to push before `outFrames` more output frames can be pulled.
    uint32_t inputFramesNeeded(uint32_t outFrames) const;

    // Appends input frames (planar); frames beyond the capacity push the oldest out.
    void push(const float* const* in, uint32_t frames);

    // Writes `frames` output frames. When the input runs short the last input sample is held.
    void pull(float* const* out, uint32_t frames);

    // Forgets the stream (a new start); the fixed lead-in of silence comes back.
    void reset();

private:
    uint32_t channels_;
    uint32_t leadIn_;
    uint64_t inStep_ = 1;   // the read position advances inStep_ / outStep_ input frames per output frame
    uint64_t outStep_ = 1;
    uint64_t phase_ = 0;    // fraction of the read position, in units of 1 / outStep_
    uint32_t capacity_ = 0;
    uint32_t filled_ = 0;   // frames held, the read position at index 0
    std::vector<std::vector<float>> planes_;
};

}  // namespace tl
