#include "ml/TCSoundClassifierMelFrequencyFilterBank.h"

#include "ml/MelTriangles.h"

#include <algorithm>
#include <cmath>

namespace tl::ml {

TCSoundClassifierMelFrequencyFilterBank::TCSoundClassifierMelFrequencyFilterBank(
    float minFrequency, float maxFrequency, double sampleRate, unsigned numMelBands, unsigned numBins)
    : minFreq_(minFrequency), maxFreq_(maxFrequency), sampleRate_(sampleRate), numMelBands_(numMelBands), numBins_(numBins) {
    // The filters always span the 257 bins of a 512-point spectrum, sample rate / 512 apart.
    std::vector<double> binFrequencies(binCount);
    const double spacing = sampleRate_ * 0.5 / 256.0;
    for (size_t i = 0; i < binCount; ++i) binFrequencies[i] = double(i) * spacing;
    // The first bin never contributes: its value mixes DC with the Nyquist term.
    MelTriangles triangles = melTriangles(minFreq_, maxFreq_, numMelBands_, binFrequencies, true);
    filterBanks_ = std::move(triangles.weights);
    ranges_ = std::move(triangles.ranges);
}

void TCSoundClassifierMelFrequencyFilterBank::apply(const float* spectrum, double* output) const {
    for (size_t b = 0; b < numMelBands_; ++b) {
        // Only the triangle's non-zero bins: the zero weights add nothing to the sum.
        const auto [first, end] = ranges_[b];
        const float* f = filterBanks_[b].data();
        float sum = 0.0f;
        for (size_t i = first; i < end; ++i) sum += spectrum[i] * f[i];
        output[b] = double(std::log(sum + 0.01f));
    }
}

}  // namespace tl::ml
