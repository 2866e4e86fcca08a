#pragma once
// Small building blocks the built-in units share: second-order filter sections designed from the
// well-known analog prototypes through the bilinear transform, decibel helpers, cheap log/exp
// approximations for per-sample gain curves, and a guard that keeps denormal numbers out of
// feedback loops on the render thread.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace tl::dsp {

constexpr double kPi = 3.14159265358979323846;

inline float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }
inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
inline float gainToDb(float gain) { return gain > 1e-12f ? 20.0f * std::log10(gain) : -240.0f; }

// Per-sample coefficient of a one-pole smoother that covers 1 - 1/e of a step in `seconds`.
inline float onePoleCoefficient(double seconds, double sampleRate) {
    if (seconds <= 0 || sampleRate <= 0) return 1.0f;
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * sampleRate)));
}

// log2 and 2^x good to about 2e-5 (0.0001 dB in level terms), for gain curves evaluated per sample.
inline float fastLog2(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const float exponent = static_cast<float>(static_cast<int>((bits >> 23) & 0xff) - 127);
    bits = (bits & 0x007fffffu) | 0x3f800000u;  // mantissa in [1, 2)
    float m;
    std::memcpy(&m, &bits, sizeof m);
    // Least-squares polynomial for log2(m) on [1, 2), error below 2e-5.
    const float p = -2.7941514f +
                    m * (5.0697483f + m * (-3.5202077f + m * (1.6101699f + m * (-0.40947301f + m * 0.043928286f))));
    return exponent + p;
}

inline float fastExp2(float x) {
    x = std::min(std::max(x, -126.0f), 126.0f);  // a clamp without branches
    // floor(x), from the truncation (exact in this range, and a form loops can do four at a time).
    const auto truncated = static_cast<float>(static_cast<int>(x));
    const float fl = truncated > x ? truncated - 1.0f : truncated;
    const float f = x - fl;
    // Least-squares polynomial for 2^f on [0, 1), relative error below 1e-6.
    const float p = 0.99999990f +
                    f * (0.69315462f + f * (0.24014077f + f * (0.055863282f + f * (0.0089462150f + f * 0.0018951072f))));
    uint32_t bits = static_cast<uint32_t>(static_cast<int>(fl) + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// Rational approximation of tanh, exact in sign and saturation, within 2 % elsewhere.
inline float softClip(float x) {
    if (x > 3.0f) return 1.0f;
    if (x < -3.0f) return -1.0f;
    const float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// Sets flush-to-zero and denormals-are-zero for the life of the object (render-thread scope).
class DenormalGuard {
public:
#if defined(__SSE__) || defined(__x86_64__)
    DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
    ~DenormalGuard() { _mm_setcsr(saved_); }

private:
    unsigned int saved_;
#else
    DenormalGuard() = default;
#endif
};

// Coefficients of one second-order section, normalised so that a0 = 1:
// y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2].
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    static Biquad identity() { return {}; }
    static Biquad lowPass(double sampleRate, double frequency, double q);
    static Biquad highPass(double sampleRate, double frequency, double q);
    // Band-pass with 0 dB at the centre.
    static Biquad bandPass(double sampleRate, double frequency, double q);
    static Biquad bandStop(double sampleRate, double frequency, double q);
    static Biquad peaking(double sampleRate, double frequency, double q, double gainDb);
    // Shelves whose corner frequency `frequency` sits at half the gain in dB.
    static Biquad lowShelf(double sampleRate, double frequency, double q, double gainDb);
    static Biquad highShelf(double sampleRate, double frequency, double q, double gainDb);
};

// Q of a band `octaves` wide (between the -3 dB points of a band-pass) centred on `frequency`,
// corrected for the bilinear transform's warping so the digital band has that width.
double qForBandwidth(double sampleRate, double frequency, double octaves);

// A design frequency kept clear of 0 and of the Nyquist frequency.
inline double safeFrequency(double frequency, double sampleRate) {
    return std::clamp(frequency, 1.0, sampleRate * 0.4995);
}

// Running state of one section on one channel (transposed direct form II, double precision so
// low-frequency sections at high rates stay clean).
struct BiquadState {
    double z1 = 0, z2 = 0;

    void clear() { z1 = z2 = 0; }

    void process(const Biquad& c, float* samples, uint32_t frames) {
        double s1 = z1, s2 = z2;
        for (uint32_t i = 0; i < frames; ++i) {
            const double x = samples[i];
            const double y = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            samples[i] = static_cast<float>(y);
        }
        z1 = s1;
        z2 = s2;
    }

    float tick(const Biquad& c, float input) {
        const double x = input;
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return static_cast<float>(y);
    }
};

}  // namespace tl::dsp
