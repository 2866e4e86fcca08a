#include "ml/TCSoundClassifierPowerSpectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tl::ml {

TCSoundClassifierPowerSpectrum::TCSoundClassifierPowerSpectrum(size_t fftLength, size_t frameLength)
    : workingFrame_(fftLength, 0.0f),
      spectrumReal_(fftLength / 2, 0.0f),
      spectrumImag_(fftLength / 2, 0.0f),
      fft_(fftLength),
      frameLength_(frameLength),
      fftLength_(fftLength),
      powerSpectrum_(fftLength / 2 + 1, 0.0f) {
    generateHammingWindow(frameLength);
}

void TCSoundClassifierPowerSpectrum::generateHammingWindow(size_t length) {
    // The periodic form with 0.5/0.5 coefficients (a Hann window), the cosine taken in single
    // precision of the double-precision angle: the model was trained on exactly these values.
    hammingWindow_.resize(length);
    for (size_t i = 0; i < length; ++i) {
        const double angle = 2.0 * std::numbers::pi * double(i) / double(length);
        hammingWindow_[i] = 0.5f - 0.5f * std::cos(float(angle));
    }
}

void TCSoundClassifierPowerSpectrum::applyHammingWindow(float* samples, size_t numSamples) const {
    const size_t n = std::min(numSamples, hammingWindow_.size());
    const float* w = hammingWindow_.data();
    for (size_t i = 0; i < n; ++i) samples[i] *= w[i];
}

void TCSoundClassifierPowerSpectrum::calculatePowerSpectrum(const float* samples, size_t numSamples) {
    const size_t n = std::min(numSamples, fftLength_);
    std::copy(samples, samples + n, workingFrame_.begin());
    std::fill(workingFrame_.begin() + n, workingFrame_.end(), 0.0f);
    // The transform gives twice the DFT, packed: DC and Nyquist share value 0 as its real and
    // imaginary parts. Halving the packed magnitudes therefore leaves bin 0 as the length of
    // (X[0], X[N/2]) and never fills the last value.
    fft_.forward(workingFrame_.data(), spectrumReal_.data(), spectrumImag_.data());
    const float* re = spectrumReal_.data();
    const float* im = spectrumImag_.data();
    float* out = powerSpectrum_.data();
    const size_t half = fftLength_ / 2;
    for (size_t k = 0; k < half; ++k) out[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]) * 0.5f;
}

}  // namespace tl::ml
