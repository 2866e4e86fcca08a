#include "ml/TCSoundClassifierMelFrequencyFilterBank.h"

#include <algorithm>
#include <cmath>

namespace tl::ml {
namespace {

float mel(float frequency) { return 1127.0f * std::log(1.0f + frequency / 700.0f); }

}  // namespace

TCSoundClassifierMelFrequencyFilterBank::TCSoundClassifierMelFrequencyFilterBank(
    float minFrequency, float maxFrequency, double sampleRate, unsigned numMelBands, unsigned numBins)
    : minFreq_(minFrequency), maxFreq_(maxFrequency), sampleRate_(sampleRate), numMelBands_(numMelBands), numBins_(numBins) {
    const float lowMel = mel(minFreq_);
    const float highMel = mel(maxFreq_);
    const float step = (highMel - lowMel) / float(numMelBands_ + 1);
    std::vector<float> edges(numMelBands_ + 2);
    for (size_t j = 0; j < edges.size(); ++j) edges[j] = lowMel + float(j) * step;
    std::vector<float> binMel(binCount);
    const double spacing = sampleRate_ * 0.5 / 256.0;
    for (size_t i = 0; i < binCount; ++i) binMel[i] = mel(float(double(i) * spacing));

    filterBanks_.assign(numMelBands_, std::vector<float>(binCount, 0.0f));
    ranges_.assign(numMelBands_, {0, 0});
    for (size_t b = 0; b < numMelBands_; ++b) {
        const float lo = edges[b], centre = edges[b + 1], hi = edges[b + 2];
        auto& f = filterBanks_[b];
        for (size_t i = 0; i < binCount; ++i) {
            const float rising = (binMel[i] - lo) / (centre - lo);
            const float falling = (hi - binMel[i]) / (hi - centre);
            float v = std::isnan(rising) ? falling : std::min(rising, falling);
            v = std::max(0.0f, v);
            f[i] = std::isnan(v) ? 0.0f : v;
        }
        // The first bin never contributes: its value mixes DC with the Nyquist term.
        f[0] = 0.0f;
        size_t first = 0;
        while (first < binCount && f[first] == 0.0f) ++first;
        size_t end = binCount;
        while (end > first && f[end - 1] == 0.0f) --end;
        ranges_[b] = {first, end};
    }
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
