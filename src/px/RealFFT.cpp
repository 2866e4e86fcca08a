#include "px/RealFFT.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace px {

namespace {

// FFTW's planner keeps global state: plans are made and destroyed under one lock, while
// executing a plan on its own arrays is safe from any thread.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

RealFFT::RealFFT(size_t size) : size_(size)
{
    if (size < 2 || size % 2 != 0)
        throw std::invalid_argument("RealFFT needs an even size of at least 2");
    const size_t bins = size / 2 + 1;
    samples_ = fftwf_alloc_real(size);
    auto* spectrum = fftwf_alloc_complex(bins);
    spectrum_ = spectrum;
    if (!samples_ || !spectrum) {
        release();
        throw std::bad_alloc();
    }
    {
        std::lock_guard guard(plannerLock());
        const int n = static_cast<int>(size);
        forwardPlan_ = fftwf_plan_dft_r2c_1d(n, samples_, spectrum, FFTW_ESTIMATE);
        inversePlan_ = fftwf_plan_dft_c2r_1d(n, spectrum, samples_, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    if (!forwardPlan_ || !inversePlan_) {
        release();
        throw std::runtime_error("RealFFT could not plan its transforms");
    }
}

RealFFT::~RealFFT()
{
    release();
}

void RealFFT::release()
{
    {
        std::lock_guard guard(plannerLock());
        if (forwardPlan_)
            fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan_));
        if (inversePlan_)
            fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan_));
    }
    fftwf_free(samples_);
    fftwf_free(spectrum_);
    forwardPlan_ = inversePlan_ = nullptr;
    samples_ = nullptr;
    spectrum_ = nullptr;
}

void RealFFT::forward(const float* input, float* real, float* imag)
{
    std::copy(input, input + size_, samples_);
    fftwf_execute(static_cast<fftwf_plan>(forwardPlan_));
    const auto* spectrum = static_cast<const fftwf_complex*>(spectrum_);
    const size_t half = size_ / 2;
    real[0] = 2.0f * spectrum[0][0];
    imag[0] = 2.0f * spectrum[half][0];
    for (size_t k = 1; k < half; ++k) {
        real[k] = 2.0f * spectrum[k][0];
        imag[k] = 2.0f * spectrum[k][1];
    }
}

void RealFFT::inverse(const float* real, const float* imag, float* output)
{
    auto* spectrum = static_cast<fftwf_complex*>(spectrum_);
    const size_t half = size_ / 2;
    spectrum[0][0] = real[0];
    spectrum[0][1] = 0.0f;
    spectrum[half][0] = imag[0];
    spectrum[half][1] = 0.0f;
    for (size_t k = 1; k < half; ++k) {
        spectrum[k][0] = real[k];
        spectrum[k][1] = imag[k];
    }
    fftwf_execute(static_cast<fftwf_plan>(inversePlan_));
    std::copy(samples_, samples_ + size_, output);
}

}  // namespace px
