#pragma once
// Signals and measurements for the built-in unit tests: tones, noise, block-wise rendering through
// a unit, tone amplitude by correlation, frequency by zero crossings, and decay time from an
// impulse response.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/EffectUnit.h"
#include "audio/RateProcessor.h"

namespace tl::test {

using Planes = std::vector<std::vector<float>>;

inline std::vector<float> sine(double frequency, double sampleRate, size_t frames, float amplitude = 1.0f) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * static_cast<double>(i) / sampleRate));
    return s;
}

inline std::vector<float> noise(size_t frames, float amplitude, uint32_t seed = 7) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> s(frames);
    for (auto& v : s) v = uniform(generator);
    return s;
}

// Runs the planes through the unit in place, `block` frames at a time.
inline void render(EffectUnit& unit, Planes& planes, uint32_t block = 512) {
    const size_t frames = planes[0].size();
    std::vector<float*> pointers(planes.size());
    for (size_t start = 0; start < frames; start += block) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(block, frames - start));
        for (size_t c = 0; c < planes.size(); ++c) pointers[c] = planes[c].data() + start;
        unit.process(pointers.data(), static_cast<uint32_t>(planes.size()), n);
    }
}

// Amplitude of the component at `frequency` over [start, end), by correlation with sine and cosine
// (exact for a steady tone over whole periods, close enough over many).
inline double toneAmplitude(const std::vector<float>& s, double frequency, double sampleRate, size_t start,
                            size_t end) {
    double re = 0, im = 0;
    for (size_t i = start; i < end; ++i) {
        const double phase = 2 * M_PI * frequency * static_cast<double>(i) / sampleRate;
        re += s[i] * std::cos(phase);
        im += s[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(end - start);
}

// Gain in dB a unit gives a steady tone (mono, measured after the unit has settled).
inline double toneGainDb(EffectUnit& unit, double frequency, double sampleRate) {
    const size_t frames = static_cast<size_t>(sampleRate);  // one second
    Planes planes{sine(frequency, sampleRate, frames, 0.25f)};
    unit.reset();
    render(unit, planes);
    const size_t start = frames / 2;
    return 20 * std::log10(toneAmplitude(planes[0], frequency, sampleRate, start, frames) / 0.25);
}

// Frequency of a tone from its rising zero crossings over [start, end).
inline double zeroCrossingFrequency(const std::vector<float>& s, double sampleRate, size_t start, size_t end) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = start + 1; i < end; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0;
}

inline double rms(const std::vector<float>& s, size_t start, size_t end) {
    double sum = 0;
    for (size_t i = start; i < end; ++i) sum += double(s[i]) * s[i];
    return end > start ? std::sqrt(sum / static_cast<double>(end - start)) : 0;
}

// Seconds for the energy left in an impulse response to fall from -5 dB to -35 dB, times two:
// the usual T30 estimate of the 60 dB decay time.
inline double decayTimeSeconds(const std::vector<float>& response, double sampleRate) {
    std::vector<double> remaining(response.size() + 1, 0.0);
    for (size_t i = response.size(); i-- > 0;) remaining[i] = remaining[i + 1] + double(response[i]) * response[i];
    const double total = remaining[0];
    double t5 = -1, t35 = -1;
    for (size_t i = 0; i < response.size(); ++i) {
        const double db = 10 * std::log10(remaining[i] / total + 1e-30);
        if (t5 < 0 && db <= -5) t5 = static_cast<double>(i) / sampleRate;
        if (t35 < 0 && db <= -35) {
            t35 = static_cast<double>(i) / sampleRate;
            break;
        }
    }
    return (t5 < 0 || t35 < 0) ? -1 : 2 * (t35 - t5);
}

// An input that plays a fixed signal, then silence; it counts what was pulled.
class SignalPull : public AudioInputPull {
public:
    explicit SignalPull(Planes planes) : planes_(std::move(planes)) {}
    void pull(float* const* channels, uint32_t channelCount, uint32_t frames) override {
        for (uint32_t c = 0; c < channelCount; ++c) {
            const auto& plane = planes_[std::min<size_t>(c, planes_.size() - 1)];
            for (uint32_t i = 0; i < frames; ++i) {
                const size_t at = position_ + i;
                channels[c][i] = at < plane.size() ? plane[at] : 0.0f;
            }
        }
        position_ += frames;
    }
    size_t pulled() const { return position_; }

private:
    Planes planes_;
    size_t position_ = 0;
};

// Renders `frames` output frames from a rate processor, `block` at a time.
inline Planes renderRate(RateProcessor& unit, AudioInputPull& input, uint32_t channels, size_t frames,
                         uint32_t block = 512) {
    Planes out(channels, std::vector<float>(frames));
    std::vector<float*> pointers(channels);
    for (size_t start = 0; start < frames; start += block) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(block, frames - start));
        for (uint32_t c = 0; c < channels; ++c) pointers[c] = out[c].data() + start;
        unit.render(pointers.data(), channels, n, input);
    }
    return out;
}

}  // namespace tl::test
