#pragma once
// The log-mel front end of the listening ("ears") model, a network layer: frames of a mono signal,
// each windowed (periodic Hann), zero-padded and transformed; plain DFT magnitudes summed in
// triangular bands evenly spaced on the HTK mel scale; ln(sum + 0.01). Built once per loaded model;
// `compute` borrows its own FFT buffers, so any number of threads may run it at once.
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "px/RealFFT.h"

namespace tl::ml {

struct LogMelParameters {
    double sampleRate = 48000;
    size_t windowLength = 1024;
    size_t fftLength = 1024;
    size_t hopLength = 480;
    size_t bands = 64;
    double minFrequency = 50;
    double maxFrequency = 14000;
};

class LogMelSpectrogram {
public:
    // Throws tl::Error when the parameters cannot make a spectrogram (an FFT length that is odd or
    // shorter than the window, a zero hop or band count, frequencies out of order).
    explicit LogMelSpectrogram(const LogMelParameters& parameters);
    ~LogMelSpectrogram();

    const LogMelParameters& parameters() const { return parameters_; }
    // Frames for a signal of `samples` samples: 0 when it is shorter than one window.
    size_t frameCount(size_t samples) const;
    // out: frameCount(samples) × bands values, frame by frame. Any thread.
    void compute(const float* signal, size_t samples, float* out) const;

    // Weights of band b over the fftLength/2 + 1 bins, and where they are not zero.
    const std::vector<float>& filter(size_t band) const { return filters_[band]; }
    std::pair<size_t, size_t> filterRange(size_t band) const { return ranges_[band]; }

private:
    struct Scratch;
    std::unique_ptr<Scratch> takeScratch() const;
    void giveBack(std::unique_ptr<Scratch> scratch) const;

    LogMelParameters parameters_;
    std::vector<float> window_;
    std::vector<std::vector<float>> filters_;
    std::vector<std::pair<size_t, size_t>> ranges_;
    mutable std::mutex spareLock_;
    mutable std::vector<std::unique_ptr<Scratch>> spare_;
};

}  // namespace tl::ml
