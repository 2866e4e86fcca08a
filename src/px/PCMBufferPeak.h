#pragma once
// The loudest point of a PCM buffer and a peak-normalised copy. The Library normalises a sound
// before classifying it. Works on the caller's buffer, which no other thread may change meanwhile.
#include <cstdint>
#include <optional>

#include "px/PCMBuffer.h"

namespace px {

struct Peak {
    double time = 0;            // seconds: framePosition / sample rate
    int64_t framePosition = 0;  // first frame of the 512-frame block that holds the peak
    float amplitude = 1.0f;     // largest absolute sample
    // The amplitude the scan starts from.
    static inline float min = -10000.0f;
};

// Scans every channel in blocks of 512 frames; none for a buffer of no frames or without float
// samples.
std::optional<Peak> peak(const PCMBuffer& buffer);
// The peak's time in seconds, 0 when there is none.
double peakTime(const PCMBuffer& buffer);
// A new buffer scaled so that its peak is 1.0. Answers the buffer itself when it holds no float
// samples, when it is empty (printing "Tonalith: error finding peak") and null when the copy
// cannot be allocated. A silent buffer is copied unchanged: it has no peak to scale by.
PCMBufferRef normalize(const PCMBufferRef& buffer);

}  // namespace px
