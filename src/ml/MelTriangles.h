#pragma once
// The triangular mel filters both log-mel front ends sum spectrum magnitudes with: the HTK mel
// scale in single precision, band edges evenly spaced in mel, and for each band the bins its
// triangle covers, so the sums can skip the zeros. Computed once per front end.
#include <cstddef>
#include <utility>
#include <vector>

namespace tl::ml {

// mel(f) = 1127 ln(1 + f / 700), in single precision.
float htkMel(float frequency);

struct MelTriangles {
    std::vector<std::vector<float>> weights;          // [band][bin]
    std::vector<std::pair<size_t, size_t>> ranges;   // [band]: first non-zero bin, one past the last
};

// `bands` triangles between `minFrequency` and `maxFrequency` over bins at `binFrequencies` (Hz).
// A rising slope that is not a number gives the falling one; a weight that is not a number is 0.
// With `silenceFirstBin`, bin 0 never contributes.
MelTriangles melTriangles(float minFrequency, float maxFrequency, size_t bands,
                          const std::vector<double>& binFrequencies, bool silenceFirstBin);

}  // namespace tl::ml
