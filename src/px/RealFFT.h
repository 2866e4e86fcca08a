#pragma once
// The one real-input FFT of the program, over FFTW3 in single precision. It keeps the packed
// layout and scaling every analysis threshold was tuned with:
//   forward: N real samples -> N/2 split-complex bins, real[k] + i·imag[k] = 2 · X[k] for
//            k = 1 … N/2 − 1, with real[0] = 2 · X[0] (DC) and imag[0] = 2 · X[N/2] (Nyquist)
//            sharing bin 0; X is the unnormalised DFT with the e^(−2πi·jk/N) kernel.
//   inverse: the same packed layout -> N real samples, unnormalised, so inverse(forward(x)) is
//            2N · x.
// A transform owns its plans and work buffers: after construction forward and inverse allocate
// nothing. One instance belongs to one thread at a time; separate instances may run in parallel.
#include <cstddef>

namespace px {

class RealFFT {
public:
    // size: samples per transform, even and at least 2; throws std::invalid_argument otherwise.
    explicit RealFFT(size_t size);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    size_t size() const { return size_; }
    size_t halfSize() const { return size_ / 2; }

    // input: size() samples; real, imag: halfSize() values each. The input may not overlap the
    // output arrays.
    void forward(const float* input, float* real, float* imag);
    // real, imag: halfSize() values each; output: size() samples.
    void inverse(const float* real, const float* imag, float* output);

private:
    void release();

    size_t size_;
    float* samples_ = nullptr;  // FFTW-aligned work buffers
    void* spectrum_ = nullptr;  // fftwf_complex[size/2 + 1]
    void* forwardPlan_ = nullptr;
    void* inversePlan_ = nullptr;
};

}  // namespace px
