#include "audio/processing/EarMeter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>
#include <thread>

namespace tl {

namespace {

// One cookbook low-pass section at 7 kHz, state in double, output stored in single precision.
std::vector<float> lowPassSection(const std::vector<float>& x, double rate, double q) {
    const double w = 2 * M_PI * 7000 / rate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    const double b0 = (1 - cw) / 2 / a0, b1 = (1 - cw) / a0, b2 = (1 - cw) / 2 / a0;
    const double a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
    std::vector<float> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double in = x[n];
        const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        y[n] = static_cast<float>(out);
    }
    return y;
}

// Runs body(i) for i in [0, count) on up to one thread per core.
template <typename Body>
void parallelFor(int count, Body body) {
    const int workers = std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()), 1, count);
    std::atomic<int> next{0};
    auto run = [&] {
        for (int i = next++; i < count; i = next++) body(i);
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) threads.emplace_back(run);
    run();
    for (auto& thread : threads) thread.join();
}

double loudness(double energy, double silence) { return std::pow(std::max(energy, 0.0), EarMeter::kLoudnessExponent) - silence; }

}  // namespace

std::vector<float> resampledTo16k(const std::vector<float>& samples, double sourceRate) {
    if (sourceRate == EarMeter::kSampleRate) return samples;
    // Butterworth quality factors 0.5412 and 1.3066 (alpha = sin w / 1.0824 and / 2.6132). At or
    // below 14 kHz the cutoff would reach the source's Nyquist frequency, and such a source holds
    // nothing above 7 kHz to remove: the filter is left out there.
    std::vector<float> y = samples;
    if (7000 < sourceRate / 2) y = lowPassSection(lowPassSection(samples, sourceRate, 0.5412), sourceRate, 1.3066);
    const auto m = static_cast<size_t>(static_cast<double>(samples.size()) * EarMeter::kSampleRate / sourceRate);
    std::vector<float> out(m);
    const double step = sourceRate / EarMeter::kSampleRate;
    for (size_t i = 0; i < m; ++i) {
        const double p = step * static_cast<double>(i);
        const auto k = static_cast<size_t>(p);
        const double f = p - static_cast<double>(k);
        if (k + 1 < y.size()) out[i] = static_cast<float>((1 - f) * y[k] + f * y[k + 1]);
        else if (k < y.size()) out[i] = y[k];
        else out[i] = 0;
    }
    return out;
}

namespace EarMeter {

std::vector<double> erbSpace(int count, double low, double high) {
    if (count < 1) return {};
    if (count == 1) return {low};
    auto erbRate = [](double f) { return 21.4 * std::log10(0.00437 * f + 1); };
    const double from = erbRate(low), to = erbRate(high);
    std::vector<double> frequencies(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double e = from + i * (to - from) / (count - 1);
        frequencies[static_cast<size_t>(i)] = (std::pow(10.0, e / 21.4) - 1) / 0.00437;
    }
    return frequencies;
}

Gammatone::Gammatone(double centre, double sampleRate) : cf(centre), t(1 / sampleRate) {
    const double erb = 24.7 * (4.37 * cf / 1000 + 1);
    const double bandwidth = 2 * M_PI * 1.019 * erb;
    const double c = std::cos(2 * M_PI * cf * t), s = std::sin(2 * M_PI * cf * t);
    const double e = std::exp(bandwidth * t);
    b1 = -2 * c / e;
    b2 = std::exp(-2 * bandwidth * t);
    const double r = 2 * t * c / e;
    const double u0 = s * t * 4.82842712474619 / e;    // 2 √(3 + 2^1.5)
    const double u1 = s * t * 0.8284271247461896 / e;  // 2 √(3 − 2^1.5)
    a1 = {-(r + u0) / 2, -(r - u0) / 2, -(r + u1) / 2, -(r - u1) / 2};

    // Unit gain at the centre: measure a quarter second of a unit sine once it has settled.
    gain = 1;
    const auto count = static_cast<size_t>(0.25 * sampleRate);
    std::vector<float> sine(count);
    for (size_t i = 0; i < count; ++i) sine[i] = static_cast<float>(std::sin(2 * M_PI * cf * t * static_cast<double>(i)));
    const std::vector<float> out = filter(sine);
    double sum = 0;
    for (size_t i = count / 2; i < count; ++i) sum += static_cast<double>(out[i]) * out[i];
    const double rms = count - count / 2 > 0 ? std::sqrt(sum / static_cast<double>(count - count / 2)) : 0;
    gain = rms > 0 ? 0.7071067811865475 / rms : 1;
}

std::vector<float> Gammatone::filter(const std::vector<float>& samples) const {
    std::vector<float> signal = samples;
    for (int k = 0; k < 4; ++k) {
        double x1 = 0, y1 = 0, y2 = 0;
        for (float& sample : signal) {
            const double x = sample;
            const double y = t * x + a1[static_cast<size_t>(k)] * x1 - b1 * y1 - b2 * y2;
            x1 = x;
            y2 = y1;
            y1 = y;
            sample = static_cast<float>(y);
        }
    }
    if (gain != 1)
        for (float& sample : signal) sample = static_cast<float>(sample * gain);
    return signal;
}

const std::vector<double>& centreFrequencies() {
    static const std::vector<double> frequencies = erbSpace(kBands, kLowHz, kHighHz);
    return frequencies;
}

const std::vector<Gammatone>& filterBank() {
    static const std::vector<Gammatone> bank = [] {
        std::vector<Gammatone> filters;
        for (double cf : centreFrequencies()) filters.emplace_back(cf, kSampleRate);
        return filters;
    }();
    return bank;
}

std::vector<double> bandEnergies(const std::vector<float>& samples, const Gammatone& band, int frames) {
    const std::vector<float> y = band.filter(samples);
    // A dip of up to 12 dB around 60 Hz and a lift of up to 6 dB around 3.2 kHz.
    const double lowTerm = std::log10(band.cf / 60), highTerm = std::log10(band.cf / 3200);
    const double weightDb = -12 * std::exp(-(lowTerm * lowTerm) / 0.35) + 6 * std::exp(-(highTerm * highTerm) / 0.04);
    const double g = std::pow(10.0, weightDb / 20);
    std::vector<double> energies(static_cast<size_t>(std::max(frames, 0)));
    for (int i = 0; i < frames; ++i) {
        double sum = 0;
        for (int j = 0; j < kFrameLength; ++j) {
            const size_t index = static_cast<size_t>(i) * kFrameLength + static_cast<size_t>(j);
            const double v = index < y.size() ? y[index] : 0.0;
            sum += v * v;
        }
        energies[static_cast<size_t>(i)] = sum / kFrameLength * g * g + kEnergyFloor;
    }
    return energies;
}

MaskingResult groupMasking(const std::vector<std::pair<std::string, std::vector<float>>>& groups) {
    const auto& bank = filterBank();
    const auto& centres = centreFrequencies();
    const size_t groupCount = groups.size();
    using Table = std::vector<std::vector<double>>;  // [band][frame]
    std::vector<Table> energies(groupCount, Table(kBands));
    for (size_t g = 0; g < groupCount; ++g) {
        const auto& samples = groups[g].second;
        if (samples.size() < static_cast<size_t>(kFrameLength)) continue;
        const int frames = static_cast<int>(samples.size() / kFrameLength);
        std::mutex lock;
        parallelFor(kBands, [&](int b) {
            auto band = bandEnergies(samples, bank[static_cast<size_t>(b)], frames);
            std::lock_guard<std::mutex> guard(lock);
            energies[g][static_cast<size_t>(b)] = std::move(band);
        });
    }

    MaskingResult result;
    if (groupCount == 0) return result;
    size_t v = SIZE_MAX;
    for (const auto& table : energies) v = std::min(v, table[0].size());
    if (v < 1) return result;
    const int bands = kBands;
    const double silence = std::pow(kEnergyFloor, kLoudnessExponent);  // the loudness of silence

    Table mix(static_cast<size_t>(bands), std::vector<double>(v, 0.0));
    for (const auto& table : energies)
        for (int b = 0; b < bands; ++b)
            for (size_t m = 0; m < v; ++m) mix[static_cast<size_t>(b)][m] += table[static_cast<size_t>(b)][m];

    // Loudness the whole has above its background, summed over bands, per frame. A background
    // made by subtraction can come out a rounding error below zero; it counts as silence then.
    auto addedLoudness = [&](auto totalOf, auto backgroundOf) {
        std::vector<double> perFrame(v, 0.0);
        for (int b = 0; b < bands; ++b)
            for (size_t m = 0; m < v; ++m)
                perFrame[m] += std::max(0.0, loudness(totalOf(b, m), silence) - loudness(backgroundOf(b, m), silence));
        return perFrame;
    };
    auto mean = [](const std::vector<double>& values) {
        return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    };

    for (size_t g = 0; g < groupCount; ++g) {
        const Table& e = energies[g];
        auto own = [&](int b, size_t m) { return e[static_cast<size_t>(b)][m]; };
        auto all = [&](int b, size_t m) { return mix[static_cast<size_t>(b)][m]; };
        auto others = [&](int b, size_t m) { return mix[static_cast<size_t>(b)][m] - e[static_cast<size_t>(b)][m]; };
        GroupResult r;
        r.name = groups[g].first;

        std::vector<double> alonePerFrame(v, 0.0);
        for (int b = 0; b < bands; ++b)
            for (size_t m = 0; m < v; ++m) alonePerFrame[m] += loudness(own(b, m), silence);
        r.alone = mean(alonePerFrame);
        r.partialOverTime = addedLoudness(all, others);
        r.partial = mean(r.partialOverTime);

        double best = 0;
        for (size_t h = 0; h < groupCount; ++h) {
            if (h == g) continue;
            const Table& eh = energies[h];
            auto rest = [&](int b, size_t m) { return others(b, m) - eh[static_cast<size_t>(b)][m]; };
            auto withoutH = [&](int b, size_t m) { return own(b, m) + std::max(rest(b, m), 0.0); };
            const double raise = mean(addedLoudness(withoutH, rest)) - r.partial;
            if (raise > best) {
                best = raise;
                r.maskedMostBy = groups[h].first;
            }
        }
        r.maskedMostByGain = r.maskedMostBy && r.alone > 0 ? best / r.alone : 0;

        std::vector<std::pair<double, int>> masked;
        for (int b = 0; b < bands; ++b) {
            double sum = 0;
            for (size_t m = 0; m < v; ++m) {
                const double heard = std::max(0.0, loudness(all(b, m), silence) - loudness(others(b, m), silence));
                sum += loudness(own(b, m), silence) - heard;
            }
            masked.emplace_back(sum / static_cast<double>(v), b);
        }
        std::stable_sort(masked.begin(), masked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < 3 && i < masked.size(); ++i)
            if (masked[i].first > 0) r.maskedBands.push_back(std::round(centres[static_cast<size_t>(masked[i].second)]));

        std::vector<double> sorted = r.partialOverTime;
        std::sort(sorted.begin(), sorted.end());
        r.transientPartial = sorted[std::min(v - 1, static_cast<size_t>(0.9 * static_cast<double>(v)))];
        r.maskedFraction = r.alone > 0 ? std::max(0.0, 1 - r.partial / r.alone) : 0;
        result.groups.push_back(std::move(r));
    }

    double totalPartial = 0;
    for (const auto& r : result.groups) totalPartial += r.partial;
    if (totalPartial > 0)
        for (auto& r : result.groups) r.share = r.partial / totalPartial;

    result.frameCount = static_cast<int>(v);
    result.mixLoudness.assign(static_cast<size_t>(bands), std::vector<double>(v));
    for (int b = 0; b < bands; ++b)
        for (size_t m = 0; m < v; ++m)
            result.mixLoudness[static_cast<size_t>(b)][m] = loudness(mix[static_cast<size_t>(b)][m], silence);
    return result;
}

}  // namespace EarMeter
}  // namespace tl
