#pragma once
// Sample-rate conversion of a running stream inside the engine graph (a mixer input at another
// rate than the mixer, the input of a rate node), with libsoxr's low-quality recipe: some 119 dB
// of signal-to-noise up to about 16 kHz at 44.1 kHz (then rolling off: -3.5 dB at 18 kHz), where
// linear interpolation is only 20 dB clean at 10 kHz. libsoxr hands out its output in steps; the
// filter is primed with enough silence that a consumer pushing its source's frames of each block
// and pulling its own never runs short. That silence is the delay, latencyFrames(): about 25
// frames from 44.1 to 48 kHz, up to some hundreds where libsoxr works in larger steps. The engine
// aligns every rate domain to the slowest (RenderPlan), so the delay never puts lanes out of step.
//
// Made off the render thread, where the filter also runs through a long stretch of silence so
// that libsoxr's buffers have grown to their final size; push and pull then allocate nothing. One
// thread uses an object at a time.
#include <cstdint>
#include <vector>

struct soxr;

namespace tl {

class StreamResampler {
public:
    // maxPush: the most frames one push hands in; maxPull: the most frames one pull asks for.
    StreamResampler(double inRate, double outRate, uint32_t channels, uint32_t maxPush, uint32_t maxPull);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    uint32_t channelCount() const { return channels_; }
    // Output frames by which the signal comes out later than it went in.
    double latencyFrames() const { return latency_; }

    // Appends input frames (planar; at most maxPush).
    void push(const float* const* in, uint32_t frames);

    // Writes `frames` output frames (at most maxPull). A consumer that pushes its source's frames
    // of each block and pulls its own never runs short; if the input does run short, the rest of
    // the block is silent.
    void pull(float* const* out, uint32_t frames);

    // Writes `frames` output frames, asking `source(count)` for input as the filter needs it;
    // source answers planes holding `count` frames (at most maxPush).
    template <class Source>
    void pullFrom(float* const* out, uint32_t frames, Source&& source) {
        uint32_t made = produce(out, 0, frames);
        while (made < frames) {
            const uint32_t wanted = inputFor(frames - made);
            push(source(wanted), wanted);
            const uint32_t more = produce(out, made, frames);
            if (more == made) break;  // the filter would not move: leave the rest silent
            made = more;
        }
        silence(out, made, frames);
    }

    // Forgets the stream (a new start); the delay stays the same. Off the render thread.
    void reset();

private:
    uint32_t produce(float* const* out, uint32_t made, uint32_t frames);
    uint32_t inputFor(uint32_t outFrames) const;
    void silence(float* const* out, uint32_t from, uint32_t frames) const;
    void warmUp();

    double inRate_;
    double outRate_;
    uint32_t channels_;
    uint32_t maxPush_;
    uint32_t maxPull_;
    soxr* resampler_ = nullptr;
    double latency_ = 0;
    // Input waiting for the filter: planes of capacity_ frames, [start_, end_) filled.
    std::vector<std::vector<float>> fifo_;
    std::vector<const float*> readPlanes_;
    std::vector<float*> writePlanes_;
    uint32_t capacity_ = 0;
    uint32_t cushion_ = 0;  // input frames of silence primed beyond what the filter holds back
    uint32_t start_ = 0;
    uint32_t end_ = 0;
};

}  // namespace tl
