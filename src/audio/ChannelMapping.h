#pragma once
// The engine's one rule for joining signals of different channel counts (mixer inputs, the output
// node, taps, scheduled buffers): mono feeds every output channel; many channels into mono give
// their mean; otherwise channel by channel, so more than two into stereo keep the first two and
// outputs without a source stay silent. Render-thread safe: no allocation.
#include <cstdint>

namespace tl {

// Writes `frames` frames of `destChannels` planes from `sourceChannels` planes.
void mapChannels(const float* const* source, uint32_t sourceChannels, float* const* dest, uint32_t destChannels,
                 uint32_t frames);

// Adds `frames` frames, each output channel scaled by a gain that moves in a straight line from
// startGains[c] to endGains[c] over the block (so a volume change never clicks).
void mixChannels(const float* const* source, uint32_t sourceChannels, float* const* dest, uint32_t destChannels,
                 uint32_t frames, const float* startGains, const float* endGains);

}  // namespace tl
