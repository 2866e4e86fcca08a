#include "analysis/AnalysisSuite.h"

#include <algorithm>
#include <cmath>

#include "px/RealFFT.h"

namespace tl::AnalysisSuite {

FFT::FFT(int n)
    : n_(n), window_(size_t(n)), frame_(size_t(n)), real_(size_t(n / 2)), imag_(size_t(n / 2)),
      fft_(std::make_unique<px::RealFFT>(size_t(n))) {
    for (int i = 0; i < n; ++i)
        window_[size_t(i)] = static_cast<float>(0.8165 * (1.0 - std::cos(2.0 * M_PI * i / n)));
}

FFT::~FFT() = default;

std::vector<float> FFT::powerSpectrum(const float* samples, int64_t count, int64_t offset) {
    const int64_t take = std::clamp<int64_t>(count - offset, 0, n_);
    for (int64_t i = 0; i < take; ++i) frame_[size_t(i)] = samples[offset + i] * window_[size_t(i)];
    std::fill(frame_.begin() + take, frame_.end(), 0.0f);
    fft_->forward(frame_.data(), real_.data(), imag_.data());
    std::vector<float> power(size_t(n_ / 2));
    for (size_t k = 0; k < power.size(); ++k) power[k] = real_[k] * real_[k] + imag_[k] * imag_[k];
    return power;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double rounded(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(x * scale) / scale;
}

}  // namespace tl::AnalysisSuite
