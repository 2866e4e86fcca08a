#pragma once
// Interleaved linear PCM as a stream description lays it out, to and from the engine's float
// planes: the byte codec under the framework's converter and native audio file. Integers use the
// scale of 2^(bits-1) both ways, with the rounding and clipping of the audio layer's sample
// packing, so samples written here and re-encoded by the file writer keep their exact values.
// No shared state; any thread.
#include <cstdint>

#include "px/AudioFileService.h"

namespace px::pcm {

constexpr uint32_t kLinearPCM = fourCC("lpcm");
constexpr uint32_t kFormatFlagIsNonInterleaved = 1u << 5;

// True for interleaved, packed linear PCM with one frame per packet, 1 to 64 channels, a positive
// finite rate and a sample type handled here: signed integers of 8, 16, 24 or 32 bits, unsigned
// 8-bit (no signed flag), 32 or 64-bit float; either byte order.
bool isSupported(const AudioStreamBasicDescription& description);

// `frames` frames of `bytes` into one plane per channel of the description.
void decode(const AudioStreamBasicDescription& description, const void* bytes, uint32_t frames, float* const* planes);
// One plane per channel into `frames` frames of bytes.
void encode(const AudioStreamBasicDescription& description, const float* const* planes, uint32_t frames, void* bytes);

}  // namespace px::pcm
