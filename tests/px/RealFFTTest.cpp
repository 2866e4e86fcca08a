#include "px/RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

using namespace px;

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct Packed {
    std::vector<float> real, imag;
};

Packed forward(RealFFT& fft, const std::vector<float>& signal)
{
    Packed out{std::vector<float>(fft.halfSize()), std::vector<float>(fft.halfSize())};
    fft.forward(signal.data(), out.real.data(), out.imag.data());
    return out;
}

}  // namespace

TEST(RealFFT, ToneLandsInItsBinScaledByTwo)
{
    const size_t n = 64;
    const size_t bin = 5;
    std::vector<float> tone(n);
    for (size_t i = 0; i < n; ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(kTwoPi * bin * i / n));
    RealFFT fft(n);
    const Packed p = forward(fft, tone);
    // DFT of A·sin at its bin is −i·A·N/2; the packed form doubles it.
    for (size_t k = 0; k < n / 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(p.real[k], 0.0, 1e-4);
        EXPECT_NEAR(p.imag[k], k == bin ? -0.5 * n : 0.0, 1e-4);
    }
}

TEST(RealFFT, DCAndNyquistShareBinZero)
{
    const size_t n = 16;
    std::vector<float> signal(n);
    for (size_t i = 0; i < n; ++i)
        signal[i] = 0.5f + (i % 2 ? -0.25f : 0.25f);
    RealFFT fft(n);
    const Packed p = forward(fft, signal);
    EXPECT_NEAR(p.real[0], 2 * 0.5 * n, 1e-5);   // DC
    EXPECT_NEAR(p.imag[0], 2 * 0.25 * n, 1e-5);  // Nyquist
    for (size_t k = 1; k < n / 2; ++k) {
        EXPECT_NEAR(p.real[k], 0.0, 1e-5);
        EXPECT_NEAR(p.imag[k], 0.0, 1e-5);
    }
}

TEST(RealFFT, MatchesTheDirectTransformAndRoundTripsAtTwoN)
{
    for (size_t n : {2u, 12u, 256u}) {
        SCOPED_TRACE(n);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> uniform(-1, 1);
        std::vector<float> signal(n);
        for (float& s : signal)
            s = uniform(random);

        RealFFT fft(n);
        const Packed p = forward(fft, signal);
        for (size_t k = 0; k <= n / 2; ++k) {
            std::complex<double> x;
            for (size_t j = 0; j < n; ++j)
                x += double{signal[j]} * std::polar(1.0, -kTwoPi * double(j * k) / double(n));
            if (k == 0) {
                EXPECT_NEAR(p.real[0], 2 * x.real(), 1e-3);
            } else if (k == n / 2) {
                EXPECT_NEAR(p.imag[0], 2 * x.real(), 1e-3);
            } else {
                EXPECT_NEAR(p.real[k], 2 * x.real(), 1e-3) << "bin " << k;
                EXPECT_NEAR(p.imag[k], 2 * x.imag(), 1e-3) << "bin " << k;
            }
        }

        std::vector<float> back(n);
        fft.inverse(p.real.data(), p.imag.data(), back.data());
        for (size_t i = 0; i < n; ++i)
            EXPECT_NEAR(back[i], 2.0 * n * signal[i], 1e-3 * n) << "sample " << i;
    }
}

TEST(RealFFT, RefusesSizesThatCannotBePacked)
{
    for (size_t n : {0u, 1u, 3u, 63u})
        EXPECT_THROW(RealFFT{n}, std::invalid_argument) << n;
}
