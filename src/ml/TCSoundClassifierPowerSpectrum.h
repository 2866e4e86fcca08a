#pragma once
// Windowing and magnitude spectrum of one frame for the category model's front end: a periodic
// raised-cosine window (0.5/0.5) of the frame length, then the FFT magnitudes of the frame
// zero-padded to the FFT length. Its buffers are reused for every frame, so one object serves
// one thread at a time; the front end gives each concurrent prediction its own.
#include <cstddef>
#include <vector>

#include "px/RealFFT.h"

namespace tl::ml {

class TCSoundClassifierPowerSpectrum {
public:
    // fftLength: a power of two, at least frameLength.
    TCSoundClassifierPowerSpectrum(size_t fftLength, size_t frameLength);

    // Multiplies numSamples (at most the frame length) samples by the window, in place.
    void applyHammingWindow(float* samples, size_t numSamples) const;
    // The magnitudes |X[k]| of numSamples (at most the FFT length) samples zero-padded to the FFT
    // length, for k = 1 … fftLength/2 − 1; value 0 is √(X[0]² + X[fftLength/2]²) and the last value
    // (fftLength/2) stays 0. Magnitudes, not squared.
    void calculatePowerSpectrum(const float* samples, size_t numSamples);
    // fftLength/2 + 1 values: the spectrum of the last frame.
    const std::vector<float>& powerSpectrum() const { return powerSpectrum_; }

    const std::vector<float>& hammingWindow() const { return hammingWindow_; }
    size_t frameLength() const { return frameLength_; }
    size_t fftLength() const { return fftLength_; }

private:
    void generateHammingWindow(size_t length);

    std::vector<float> hammingWindow_;
    std::vector<float> workingFrame_;
    std::vector<float> spectrumReal_;
    std::vector<float> spectrumImag_;
    px::RealFFT fft_;
    size_t frameLength_;
    size_t fftLength_;
    std::vector<float> powerSpectrum_;
};

}  // namespace tl::ml
