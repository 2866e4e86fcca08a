// How periodic the conditioned onset curve is at a beat period: a 64-bin phase histogram and the
// two searches built on it (the whole-bar tempo fit and the steady grid), plus the sample peak
// around a time that the steady grid uses when it extends itself backwards.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/beats/VDSPBeatDetector.h"

namespace tl {

namespace {

constexpr int kBins = 64;

}  // namespace

VDSPBeatDetector::PhaseHistogram VDSPBeatDetector::phaseHistogram(const std::vector<float>& x, int start, int count,
                                                                  double P, float* h) {
    std::memset(h, 0, sizeof(float) * kBins);
    const double inv = 1.0 / P;
    float total = 0;
    for (int k = start; k < start + count; ++k) {
        const double q = double(k) * inv;
        const double phi = q - std::floor(q);
        const int bin = std::min(int(phi * kBins), kBins - 1);
        h[bin] += x[size_t(k)];
        total += x[size_t(k)];
    }
    float peak = -1;
    int best = 0;
    for (int j = 0; j < kBins; ++j) {
        const float s = h[(j + kBins - 1) % kBins] + h[j] + h[(j + 1) % kBins];
        if (s > peak) {
            peak = s;
            best = j;
        }
    }
    if (total <= 0 || peak <= 0) return {0, 0, 0};
    double phase = ((best + 0.5) + double(h[(best + 1) % kBins] - h[(best + kBins - 1) % kBins]) / peak) / kBins;
    phase = std::fmod(phase, 1.0);
    if (phase < 0) phase += 1;
    return {peak, phase, double(peak) / (double(total) * 3.0 / kBins)};
}

std::optional<double> VDSPBeatDetector::barFitTempo(const std::vector<float>& c, double fr, double D,
                                                    double T) const {
    const int m = int(c.size());
    if (D < 1.5 || D > 60 || m <= 8) return std::nullopt;
    const double Fm = 60 * fr;
    float bins[kBins];
    const double base = phaseHistogram(c, 0, m, Fm / T, bins).contrast;

    std::vector<double> list;
    for (int k : {1, 2, 4, 8, 16, 32}) list.push_back(k * 4 * 60 / D);
    const double bars = D * T / 240;
    const double r = std::round(bars);
    // The tracked tempo comes from a whole-frame lag, so it is only known to half a lag step
    // (T² / 2Fm); over many bars that alone moves the count past 0.05 of a bar, and a 24-bar loop
    // at 100 BPM tracked at 99.38 would lose its own tempo to 2/3 of it.
    const double slack = std::max(0.05, D * T * T / (2 * Fm) / 240);
    if (r >= 1 && std::abs(bars - r) <= slack) list.push_back(r * 4 * 60 / D);

    std::optional<double> kept;
    double keptValue = 0;
    for (double q : list) {
        if (q < config_.minBPM || q > config_.maxBPM) continue;
        double boost = 1.0;
        for (double rho : {1.0, 2.0, 0.5, 1.5, 2.0 / 3.0, 4.0 / 3.0, 0.75})
            if (std::abs(rho * T - q) / q <= 0.03) boost = 1.4;
        const double octaves = std::log2(q / 120);
        const double value =
            std::exp(-0.5 * octaves * octaves / 0.64) * phaseHistogram(c, 0, m, Fm / q, bins).contrast * boost;
        if (!kept || value > keptValue) {
            kept = q;
            keptValue = value;
        }
    }
    if (!kept || keptValue < 0.5 * base) return std::nullopt;
    return kept;
}

std::optional<VDSPBeatDetector::SteadyFit> VDSPBeatDetector::findSteadyGrid(const std::vector<float>& c, double fr,
                                                                             double lo, double hi) {
    const int m = int(c.size());
    const double Fm = 60 * fr;
    const int W = int(Fm);
    const int U = std::min(m, W);
    if (U <= int(8 * fr)) return std::nullopt;

    // The busiest minute of the curve carries the coarse sweep.
    int s = 0;
    if (m > W) {
        double sum = 0;
        for (int k = 0; k < U; ++k) sum += c[size_t(k)];
        double best = sum;
        for (int start = 1; start + U <= m; ++start) {
            sum += double(c[size_t(start + U - 1)]) - double(c[size_t(start - 1)]);
            if (sum > best) {
                best = sum;
                s = start;
            }
        }
    }
    float bins[kBins];
    struct Record { double period; float peak; };
    std::vector<Record> records;
    const double pMin = Fm / hi, pMax = Fm / lo;
    if (pMax >= pMin)
        for (double P = pMin; P <= pMax; P *= 1 + 1.0 / U) records.push_back({P, phaseHistogram(c, s, U, P, bins).peak});
    if (records.size() < 3) return std::nullopt;
    std::stable_sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.peak > b.peak; });

    std::vector<double> picked;
    for (const Record& r : records) {
        if (picked.size() == 3) break;
        bool near = false;
        for (double p : picked) near = near || std::abs(p / r.period - 1) < 0.01;
        if (!near) picked.push_back(r.period);
    }
    std::optional<std::pair<double, PhaseHistogram>> kept;
    for (double P0 : picked) {
        for (double delta = -1.5 / U; delta <= 1.5 / U; delta += 0.5 / m) {
            const double P = (1 + delta) * P0;
            const PhaseHistogram h = phaseHistogram(c, 0, m, P, bins);
            if (!kept || h.peak > kept->second.peak) kept = {P, h};
        }
    }
    if (!kept || kept->second.peak <= 0) return std::nullopt;
    const double P = kept->first;
    return SteadyFit{Fm / P, P, kept->second.phase * P, kept->second.contrast};
}

float VDSPBeatDetector::peakAmplitude(const std::vector<float>& x, double t, double sr) {
    const long n = long(x.size());
    const long a = std::max(0L, long((t - 0.03) * sr));
    const long b = std::min(n, long((t + 0.06) * sr));
    float peak = 0;
    for (long i = a; i < b; ++i) peak = std::max(peak, std::abs(x[size_t(i)]));
    return peak;
}

std::vector<double> VDSPBeatDetector::dropCloseTimes(const std::vector<double>& times, double leastGap) {
    std::vector<double> out;
    for (double t : times)
        if (out.empty() || t - out.back() > leastGap) out.push_back(t);
    return out;
}

}  // namespace tl
