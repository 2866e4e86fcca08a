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

void interleave(const float* const* planes, uint32_t channels, uint32_t frames, int32_t* out, uint32_t significantBits) {
    significantBits = std::clamp<uint32_t>(significantBits, 8, 32);
    // Doubles hold every 32-bit step exactly.
    const double scale = std::ldexp(1.0, int(significantBits) - 1);
    const int shift = 32 - static_cast<int>(significantBits);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            const double value = std::clamp(std::nearbyint(double(planes[c][i]) * scale), -scale, scale - 1);
            *out++ = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)) << shift);
        }
    }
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
