#pragma once
// Moving samples between the engine's float planes and the interleaved blocks encoders, decoders
// and other libraries take: float, 16-bit and 32-bit integers. Integer conversions use the scale
// of 2^(bits-1) both ways (so a write and a read give back the same value), round to nearest and
// clip to full scale. No allocation; any thread, the render thread included.
#include <cstdint>

namespace tl {

void interleave(const float* const* planes, uint32_t channels, uint32_t frames, float* out);
void interleave(const float* const* planes, uint32_t channels, uint32_t frames, int16_t* out);
// Quantised to `significantBits` (8...32) and left-aligned in 32 bits: 24-bit samples sit in the
// top three bytes, as 24-bit encoders and libsndfile's int interface take them.
void interleave(const float* const* planes, uint32_t channels, uint32_t frames, int32_t* out,
                uint32_t significantBits = 32);
// One plane quantised to `bits` (8...32) with the same steps, right-aligned: a 16-bit sample lies
// in -32768...32767, as FLAC's encoder takes it.
void quantise(const float* plane, uint32_t frames, int32_t* out, uint32_t bits);

void deinterleave(const float* in, uint32_t channels, uint32_t frames, float* const* planes);
void deinterleave(const int16_t* in, uint32_t channels, uint32_t frames, float* const* planes);
void deinterleave(const int32_t* in, uint32_t channels, uint32_t frames, float* const* planes);

}  // namespace tl
