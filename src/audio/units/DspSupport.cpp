#include "audio/units/DspSupport.h"

#include <algorithm>

namespace tl::dsp {

namespace {

struct Prototype {
    double w0, cosw0, sinw0, alpha;
};

Prototype prototype(double sampleRate, double frequency, double q) {
    Prototype p;
    p.w0 = 2 * kPi * safeFrequency(frequency, sampleRate) / sampleRate;
    p.cosw0 = std::cos(p.w0);
    p.sinw0 = std::sin(p.w0);
    p.alpha = p.sinw0 / (2 * std::max(q, 1e-4));
    return p;
}

Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

Biquad Biquad::lowPass(double sampleRate, double frequency, double q) {
    const auto p = prototype(sampleRate, frequency, q);
    const double b1 = 1 - p.cosw0;
    return normalised(b1 / 2, b1, b1 / 2, 1 + p.alpha, -2 * p.cosw0, 1 - p.alpha);
}

Biquad Biquad::highPass(double sampleRate, double frequency, double q) {
    const auto p = prototype(sampleRate, frequency, q);
    const double b1 = 1 + p.cosw0;
    return normalised(b1 / 2, -b1, b1 / 2, 1 + p.alpha, -2 * p.cosw0, 1 - p.alpha);
}

Biquad Biquad::bandPass(double sampleRate, double frequency, double q) {
    const auto p = prototype(sampleRate, frequency, q);
    return normalised(p.alpha, 0, -p.alpha, 1 + p.alpha, -2 * p.cosw0, 1 - p.alpha);
}

Biquad Biquad::bandStop(double sampleRate, double frequency, double q) {
    const auto p = prototype(sampleRate, frequency, q);
    return normalised(1, -2 * p.cosw0, 1, 1 + p.alpha, -2 * p.cosw0, 1 - p.alpha);
}

Biquad Biquad::peaking(double sampleRate, double frequency, double q, double gainDb) {
    const auto p = prototype(sampleRate, frequency, q);
    const double a = std::pow(10.0, gainDb / 40);
    return normalised(1 + p.alpha * a, -2 * p.cosw0, 1 - p.alpha * a, 1 + p.alpha / a, -2 * p.cosw0,
                      1 - p.alpha / a);
}

Biquad Biquad::lowShelf(double sampleRate, double frequency, double q, double gainDb) {
    const auto p = prototype(sampleRate, frequency, q);
    const double a = std::pow(10.0, gainDb / 40);
    const double k = 2 * std::sqrt(a) * p.alpha;
    return normalised(a * ((a + 1) - (a - 1) * p.cosw0 + k), 2 * a * ((a - 1) - (a + 1) * p.cosw0),
                      a * ((a + 1) - (a - 1) * p.cosw0 - k), (a + 1) + (a - 1) * p.cosw0 + k,
                      -2 * ((a - 1) + (a + 1) * p.cosw0), (a + 1) + (a - 1) * p.cosw0 - k);
}

Biquad Biquad::highShelf(double sampleRate, double frequency, double q, double gainDb) {
    const auto p = prototype(sampleRate, frequency, q);
    const double a = std::pow(10.0, gainDb / 40);
    const double k = 2 * std::sqrt(a) * p.alpha;
    return normalised(a * ((a + 1) + (a - 1) * p.cosw0 + k), -2 * a * ((a - 1) + (a + 1) * p.cosw0),
                      a * ((a + 1) + (a - 1) * p.cosw0 - k), (a + 1) - (a - 1) * p.cosw0 + k,
                      2 * ((a - 1) - (a + 1) * p.cosw0), (a + 1) - (a - 1) * p.cosw0 - k);
}

double qForBandwidth(double sampleRate, double frequency, double octaves) {
    const double w0 = 2 * kPi * safeFrequency(frequency, sampleRate) / sampleRate;
    const double bw = std::max(octaves, 1e-3);
    return 1.0 / (2 * std::sinh(std::log(2.0) / 2 * bw * w0 / std::sin(w0)));
}

}  // namespace tl::dsp
