#include "audio/StreamResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace tl {

namespace {

// Frames of silence the stream starts with, so that a consumer that pushes exactly the frames of
// its block and pulls exactly the frames of its own block never runs short.
constexpr uint32_t kLeadIn = 3;

uint64_t asCount(double rate, double scale) { return static_cast<uint64_t>(std::llround(rate * scale)); }

}  // namespace

StreamResampler::StreamResampler(double inRate, double outRate, uint32_t channels, uint32_t maxPush, uint32_t maxPull,
                                 bool leadIn)
    : channels_(channels), leadIn_(leadIn ? kLeadIn : 0) {
    // Whole-number rates give an exact clock; others are kept to a thousandth of a hertz.
    const bool whole = inRate == std::floor(inRate) && outRate == std::floor(outRate);
    const double scale = whole ? 1 : 1000;
    uint64_t in = std::max<uint64_t>(asCount(inRate, scale), 1);
    uint64_t out = std::max<uint64_t>(asCount(outRate, scale), 1);
    const uint64_t common = std::gcd(in, out);
    inStep_ = in / common;
    outStep_ = out / common;
    const double ratio = static_cast<double>(inStep_) / static_cast<double>(outStep_);
    capacity_ = maxPush + static_cast<uint32_t>(std::ceil(maxPull * ratio)) + 2 * kLeadIn + 16;
    planes_.assign(channels_, std::vector<float>(capacity_, 0.0f));
    reset();
}

void StreamResampler::reset() {
    phase_ = 0;
    filled_ = leadIn_;
    for (auto& plane : planes_) std::fill(plane.begin(), plane.end(), 0.0f);
}

uint32_t StreamResampler::inputFramesNeeded(uint32_t outFrames) const {
    if (outFrames == 0) return 0;
    // The last output frame reads index i and i + 1.
    const uint64_t lastIndex = (phase_ + static_cast<uint64_t>(outFrames - 1) * inStep_) / outStep_;
    const uint64_t needed = lastIndex + 2;
    return needed > filled_ ? static_cast<uint32_t>(needed - filled_) : 0;
}

void StreamResampler::push(const float* const* in, uint32_t frames) {
    if (frames == 0 || frames > capacity_) return;  // larger than promised at construction
    if (filled_ + frames > capacity_) {
        const uint32_t drop = filled_ + frames - capacity_;
        for (auto& plane : planes_) std::memmove(plane.data(), plane.data() + drop, sizeof(float) * (filled_ - drop));
        filled_ -= drop;
    }
    for (uint32_t c = 0; c < channels_; ++c)
        std::memcpy(planes_[c].data() + filled_, in[c], sizeof(float) * frames);
    filled_ += frames;
}

void StreamResampler::pull(float* const* out, uint32_t frames) {
    const float scale = 1.0f / static_cast<float>(outStep_);
    const uint64_t wholeStep = inStep_ / outStep_;
    const uint64_t fracStep = inStep_ % outStep_;
    const uint64_t last = filled_ > 0 ? filled_ - 1 : 0;
    for (uint32_t c = 0; c < channels_; ++c) {
        const float* in = planes_[c].data();
        float* dest = out[c];
        uint64_t index = 0;
        uint64_t phase = phase_;
        for (uint32_t i = 0; i < frames; ++i) {
            if (index < last) {
                const float frac = static_cast<float>(phase) * scale;
                dest[i] = in[index] + (in[index + 1] - in[index]) * frac;
            } else {
                dest[i] = filled_ > 0 ? in[last] : 0.0f;
            }
            index += wholeStep;
            phase += fracStep;
            if (phase >= outStep_) {
                phase -= outStep_;
                ++index;
            }
        }
    }
    // Advance the shared read position and drop the frames behind it.
    const uint64_t total = phase_ + static_cast<uint64_t>(frames) * inStep_;
    const uint64_t consumed = total / outStep_;
    phase_ = total % outStep_;
    const uint32_t drop = static_cast<uint32_t>(std::min<uint64_t>(consumed, filled_ > 0 ? filled_ - 1 : 0));
    if (drop > 0) {
        for (auto& plane : planes_) std::memmove(plane.data(), plane.data() + drop, sizeof(float) * (filled_ - drop));
        filled_ -= drop;
    }
}

}  // namespace tl
