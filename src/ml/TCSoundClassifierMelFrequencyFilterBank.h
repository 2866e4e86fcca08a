#pragma once
// The mel filter bank of the category model's front end: triangular filters evenly spaced on the
// HTK mel scale (1127 ln(1 + f/700)) over the spectrum bins, and the log of each band's weighted
// sum. Built once; `apply` reads it only, so any number of threads may apply it at once.
#include <cstddef>
#include <vector>

namespace tl::ml {

class TCSoundClassifierMelFrequencyFilterBank {
public:
    // The filters always span 257 bins spaced sampleRate / 512 apart; numBins is kept as given.
    TCSoundClassifierMelFrequencyFilterBank(float minFrequency, float maxFrequency, double sampleRate,
                                            unsigned numMelBands, unsigned numBins);

    // spectrum: binCount() magnitudes; output: numMelBands() values,
    // out[b] = ln(sum_i spectrum[i] × F_b[i] + 0.01), in single precision.
    void apply(const float* spectrum, double* output) const;

    static constexpr size_t binCount = 257;
    unsigned numMelBands() const { return numMelBands_; }
    unsigned numBins() const { return numBins_; }
    // Filter b: binCount weights.
    const std::vector<float>& filter(size_t band) const { return filterBanks_[band]; }
    // The bins [first, end) where filter b is not zero (the only ones `apply` sums).
    std::pair<size_t, size_t> filterRange(size_t band) const { return ranges_[band]; }

private:
    float minFreq_;
    float maxFreq_;
    double sampleRate_;
    unsigned numMelBands_;
    unsigned numBins_;
    std::vector<std::vector<float>> filterBanks_;
    std::vector<std::pair<size_t, size_t>> ranges_;
};

}  // namespace tl::ml
