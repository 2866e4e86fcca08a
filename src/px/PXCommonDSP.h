#pragma once
// In-place routines over a buffer of 32-bit float samples: DC removal with peak normalisation,
// gain, linear fades, silence, reversal, and two slice-driven effects (a short fade at every
// slice boundary, a gate that mutes every other slice). Stereo buffers are interleaved
// (L, R, L, R …); starts, ends and counts are in float values, not frames, unless stated; the
// span's size is the buffer's count. Nothing here allocates; any thread.
#include <cstdint>
#include <span>

namespace px {

class PXSliceMarkers;

class PXCommonDSP {
public:
    // Removes the mean and scales the peak to 1.0, or to 1/√2 when toMinus3dB. A buffer without
    // a peak after the offset is removed keeps gain 1.
    static void normalizeDC(std::span<float> samples, bool toMinus3dB);
    // Multiplies every sample by the factor (0.5 halves).
    static void changeGain(std::span<float> samples, float factor);
    // Linear fade over [start, end): the value at start gets gain 0.
    static void fadeIn(std::span<float> samples, uint32_t start, uint32_t end, bool isStereo);
    // Linear fade down to gain 0 at index end itself, leaving start untouched.
    static void fadeOut(std::span<float> samples, uint32_t start, uint32_t end, bool isStereo);
    static void silence(std::span<float> samples);
    // Reverses [start, end); stereo swaps whole frames, each channel staying in its channel.
    static void reverse(std::span<float> samples, uint32_t start, uint32_t end, bool isStereo);
    // Stereo only: every slice fades in over attack frames and out over decay frames, the fade-out
    // winning where they overlap. Marker positions are frames.
    static void volumeFadeSlicePoints(std::span<float> samples, bool isStereo, const PXSliceMarkers& markers,
                                      uint32_t attackSamplesToFade, uint32_t decaySamplesToFade);
    // Mutes every other slice from the first marker on, starting with a kept slice on an up-beat.
    static void volumeGateSlices(std::span<float> samples, bool isStereo, const PXSliceMarkers& markers,
                                 bool upBeat);
};

}  // namespace px
