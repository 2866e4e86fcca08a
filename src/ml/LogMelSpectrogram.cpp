#include "ml/LogMelSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ml/MelTriangles.h"
#include "platform/Error.h"

namespace tl::ml {

struct LogMelSpectrogram::Scratch {
    explicit Scratch(size_t fftLength)
        : fft(fftLength), frame(fftLength, 0.0f), real(fftLength / 2), imag(fftLength / 2), magnitude(fftLength / 2 + 1) {}
    px::RealFFT fft;
    std::vector<float> frame;
    std::vector<float> real;
    std::vector<float> imag;
    std::vector<float> magnitude;
};

LogMelSpectrogram::LogMelSpectrogram(const LogMelParameters& p) : parameters_(p) {
    if (p.fftLength < 2 || p.fftLength % 2 != 0 || p.fftLength > (1u << 20) || p.windowLength == 0 ||
        p.windowLength > p.fftLength || p.hopLength == 0 || p.bands == 0 || p.bands > 4096 || !(p.sampleRate > 0) ||
        !(p.minFrequency >= 0) || !(p.maxFrequency > p.minFrequency))
        throw Error("The log-mel spectrogram's settings do not make a spectrogram.");
    window_.resize(p.windowLength);
    for (size_t i = 0; i < p.windowLength; ++i)
        window_[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(p.windowLength)));

    std::vector<double> binFrequencies(p.fftLength / 2 + 1);
    for (size_t k = 0; k < binFrequencies.size(); ++k) binFrequencies[k] = double(k) * p.sampleRate / double(p.fftLength);
    MelTriangles triangles = melTriangles(float(p.minFrequency), float(p.maxFrequency), p.bands, binFrequencies, false);
    filters_ = std::move(triangles.weights);
    ranges_ = std::move(triangles.ranges);
    spare_.push_back(std::make_unique<Scratch>(p.fftLength));
}

LogMelSpectrogram::~LogMelSpectrogram() = default;

size_t LogMelSpectrogram::frameCount(size_t samples) const {
    if (samples < parameters_.windowLength) return 0;
    return (samples - parameters_.windowLength) / parameters_.hopLength + 1;
}

std::unique_ptr<LogMelSpectrogram::Scratch> LogMelSpectrogram::takeScratch() const {
    {
        std::lock_guard guard(spareLock_);
        if (!spare_.empty()) {
            auto s = std::move(spare_.back());
            spare_.pop_back();
            return s;
        }
    }
    return std::make_unique<Scratch>(parameters_.fftLength);
}

void LogMelSpectrogram::giveBack(std::unique_ptr<Scratch> scratch) const {
    std::lock_guard guard(spareLock_);
    spare_.push_back(std::move(scratch));
}

void LogMelSpectrogram::compute(const float* signal, size_t samples, float* out) const {
    auto scratch = takeScratch();
    const size_t frames = frameCount(samples);
    const size_t wl = parameters_.windowLength, half = parameters_.fftLength / 2;
    float* frame = scratch->frame.data();
    float* magnitude = scratch->magnitude.data();
    for (size_t f = 0; f < frames; ++f) {
        const float* from = signal + f * parameters_.hopLength;
        for (size_t i = 0; i < wl; ++i) frame[i] = from[i] * window_[i];  // the rest stays zero
        scratch->fft.forward(frame, scratch->real.data(), scratch->imag.data());
        // The transform's packed values are twice the DFT: halve them; DC and Nyquist are real.
        magnitude[0] = std::abs(scratch->real[0]) * 0.5f;
        magnitude[half] = std::abs(scratch->imag[0]) * 0.5f;
        for (size_t k = 1; k < half; ++k)
            magnitude[k] = 0.5f * std::sqrt(scratch->real[k] * scratch->real[k] + scratch->imag[k] * scratch->imag[k]);
        float* row = out + f * parameters_.bands;
        for (size_t b = 0; b < parameters_.bands; ++b) {
            const auto [first, end] = ranges_[b];
            const float* w = filters_[b].data();
            float sum = 0.0f;
            for (size_t k = first; k < end; ++k) sum += magnitude[k] * w[k];
            row[b] = std::log(sum + 0.01f);
        }
    }
    giveBack(std::move(scratch));
}

}  // namespace tl::ml
