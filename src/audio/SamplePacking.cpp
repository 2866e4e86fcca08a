#include "audio/SamplePacking.h"

#include <algorithm>
#include <cmath>

namespace tl {

void interleave(const float* const* planes, uint32_t channels, uint32_t frames, float* out) {
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) *out++ = planes[c][i];
}

void interleave(const float* const* planes, uint32_t channels, uint32_t frames, int16_t* out) {
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            *out++ = static_cast<int16_t>(std::clamp(std::nearbyint(planes[c][i] * 32768.0f), -32768.0f, 32767.0f));
}

namespace {

// `frames` samples of one plane quantised to `bits`, shifted left by `shift` and stored every
// `stride` values. Inlined into each caller, so the contiguous case vectorises on its own.
inline void quantisePlane(const float* plane, uint32_t frames, int32_t* out, size_t stride, uint32_t bits, int shift) {
    // Doubles hold every 32-bit step exactly.
    const double scale = std::ldexp(1.0, int(bits) - 1);
    // Adding and taking away 1.5 × 2^23 (floats, up to 16 bits) or 1.5 × 2^52 (doubles) rounds to
    // the nearest step, ties to even as nearbyint does, without a library call per sample, so
    // the loops vectorise; clamping first gives the same steps as clamping the rounded value.
    if (bits <= 16) {
        const float limit = static_cast<float>(scale);
        constexpr float kRound = 12582912.0f;
        for (uint32_t i = 0; i < frames; ++i) {
            const float value = (std::clamp(plane[i] * limit, -limit, limit - 1) + kRound) - kRound;
            out[size_t(i) * stride] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) << shift);
        }
        return;
    }
    constexpr double kRound = 6755399441055744.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double value = (std::clamp(double(plane[i]) * scale, -scale, scale - 1) + kRound) - kRound;
        // Every rounded value fits in 32 bits, and this conversion, unlike a 64-bit one, vectorises.
        out[size_t(i) * stride] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) << shift);
    }
}

}  // namespace

void interleave(const float* const* planes, uint32_t channels, uint32_t frames, int32_t* out, uint32_t significantBits) {
    significantBits = std::clamp<uint32_t>(significantBits, 8, 32);
    const int shift = 32 - static_cast<int>(significantBits);
    for (uint32_t c = 0; c < channels; ++c) quantisePlane(planes[c], frames, out + c, channels, significantBits, shift);
}

void quantise(const float* plane, uint32_t frames, int32_t* out, uint32_t bits) {
    quantisePlane(plane, frames, out, 1, std::clamp<uint32_t>(bits, 8, 32), 0);
}

void deinterleave(const float* in, uint32_t channels, uint32_t frames, float* const* planes) {
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) planes[c][i] = *in++;
}

void deinterleave(const int16_t* in, uint32_t channels, uint32_t frames, float* const* planes) {
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) planes[c][i] = float(*in++) * (1.0f / 32768.0f);
}

void deinterleave(const int32_t* in, uint32_t channels, uint32_t frames, float* const* planes) {
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) planes[c][i] = static_cast<float>(double(*in++) * (1.0 / 2147483648.0));
}

}  // namespace tl
