// The detector's front stages: the onset-strength curve, its conditioning, tempo candidates from
// the curve's autocorrelation, and beat tracking for one period by dynamic programming, with the
// snapping of beats to nearby onsets and the filling of long gaps.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <stdexcept>

#include "analysis/beats/VDSPBeatDetector.h"
#include "px/RealFFT.h"

namespace tl {

namespace {

int rounded(double v) { return int(std::round(v)); }

// Σ x[j]² in index order, as one Float running sum: kept in a function of its own so the sum stays
// in a register instead of going through memory on every step.
[[gnu::noinline]] float sumOfSquares(const float* x, size_t n) {
    float sum = 0;
    for (size_t j = 0; j < n; ++j) sum += x[j] * x[j];
    return sum;
}

}  // namespace

std::vector<float> VDSPBeatDetector::onsetCurve(const std::vector<float>& x, double sr) const {
    const size_t N = size_t(config_.fftSize), H = size_t(config_.hopSize), n = x.size();
    if (n < N) return {};
    const size_t frames = (n - N) / H + 1;
    if (frames < 2) return {};

    std::unique_ptr<px::RealFFT> fft;
    try {
        fft = std::make_unique<px::RealFFT>(N);
    } catch (const std::exception&) {
        throw BeatDetectorError::fftSetup();
    }
    const size_t half = N / 2;
    // The normalised Hann window the thresholds were tuned with (peak 1.633, mean 0.8165).
    std::vector<float> window(N);
    for (size_t i = 0; i < N; ++i)
        window[i] = float(0.8165 * (1.0 - std::cos(2.0 * std::numbers::pi * double(i) / double(N))));

    const double binWidth = sr / double(N);
    const long lo = std::max(1L, long(std::floor(config_.minFreqHz / binWidth)));
    const long hi = std::min(long(half) - 1, long(std::floor(config_.maxFreqHz / binWidth)));

    std::vector<float> frame(N), re(half), im(half), spectrum(half), previous(half, 0.f), raw(frames);
    float previousEnergy = 0;
    const float invN = 1.f / float(N);
    for (size_t f = 0; f < frames; ++f) {
        const float* src = x.data() + f * H;
        for (size_t j = 0; j < N; ++j) frame[j] = src[j] * window[j];
        const float energySum = sumOfSquares(frame.data(), N);
        fft->forward(frame.data(), re.data(), im.data());
        // Only the flux band is ever read back, so only it is compressed (the logarithm is most
        // of a frame's cost).
        for (long k = lo; k <= hi; ++k) {
            const float p = re[size_t(k)] * re[size_t(k)] + im[size_t(k)] * im[size_t(k)];  // 4·|X[k]|²
            spectrum[size_t(k)] = config_.logCompression ? std::log(1.f + p * invN) : p;
        }
        float flux = 0;
        for (long k = lo; k <= hi; ++k) flux += std::max(0.f, spectrum[size_t(k)] - previous[size_t(k)]);
        const float energy = std::log(1.f + energySum);
        raw[f] = flux + config_.energyFluxWeight * std::max(0.f, energy - previousEnergy);
        previous.swap(spectrum);
        previousEnergy = energy;
    }
    raw[0] = 0;
    return raw;
}

std::vector<float> VDSPBeatDetector::boxAverage(const std::vector<float>& x, int width) {
    if (width < 2 || x.empty()) return x;
    const long h = width / 2, len = long(x.size());
    std::vector<double> prefix(x.size() + 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i) prefix[i + 1] = prefix[i] + double(x[i]);
    std::vector<float> y(x.size());
    for (long j = 0; j < len; ++j) {
        const long a = std::max(0L, j - h), b = std::min(len - 1, j + h);
        y[size_t(j)] = float((prefix[size_t(b + 1)] - prefix[size_t(a)]) / double(b - a + 1));
    }
    return y;
}

std::vector<float> VDSPBeatDetector::conditionOnsets(const std::vector<float>& raw, double fr) {
    if (raw.empty()) return {};
    const size_t m = raw.size();
    const int w1 = rounded(0.05 * fr);
    std::vector<float> c = w1 >= 2 ? boxAverage(raw, w1) : raw;
    const int w2 = rounded(0.8 * fr);
    if (w2 >= 2 && size_t(w2) < m) {
        const std::vector<float> trend = boxAverage(c, w2);
        for (size_t i = 0; i < m; ++i) c[i] = std::max(0.f, c[i] - trend[i]);
    }
    float sum = 0;
    for (float v : c) sum += v;
    const float mean = sum / float(m);
    float squares = 0;
    for (float& v : c) {
        v -= mean;
        squares += v * v;
    }
    const float rms = std::sqrt(squares / float(m));
    if (rms > 1e-6f) {
        const float scale = 1.f / rms;
        for (float& v : c) v *= scale;
    }
    for (float& v : c) v = std::max(0.f, v);
    return c;
}

std::vector<VDSPBeatDetector::TempoCandidate> VDSPBeatDetector::tempoCandidates(const std::vector<float>& c,
                                                                                double fr) const {
    const long m = long(c.size());
    if (m <= 2) return {};
    const double Fm = 60 * fr;
    const long lagLo = std::max(1L, long(std::floor(Fm / config_.maxBPM)));
    const long lagHi = std::min(m - 1, long(std::ceil(Fm / config_.minBPM)));
    if (lagLo >= lagHi) return {};

    std::vector<TempoCandidate> all;
    for (long L = lagLo; L <= lagHi; ++L) {
        float acc = 0;
        for (long k = 0; k + L < m; ++k) acc += c[size_t(k)] * c[size_t(k + L)];
        const float a = acc / float(m - L);
        const double bpm = Fm / double(L);
        const double z = (bpm - 120) / 60;
        all.push_back({double(L), bpm, a * float(std::exp(-0.5 * z * z))});
    }
    std::vector<TempoCandidate> sorted = all;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.score > b.score; });
    const size_t K = size_t(std::max(1, config_.tempoCandidateCount));
    sorted.resize(std::min(K, sorted.size()));

    // Half and double lags of the best join the list, so tracking can settle an octave error.
    std::map<long, TempoCandidate> byLag;
    auto keep = [&](const TempoCandidate& t) {
        auto [it, added] = byLag.emplace(long(t.periodFrames), t);
        if (!added && t.score > it->second.score) it->second = t;
    };
    for (const TempoCandidate& t : sorted) keep(t);
    for (const TempoCandidate& t : sorted) {
        const long L = long(t.periodFrames);
        for (long other : {std::max(1L, L / 2), 2 * L})
            if (other >= lagLo && other <= lagHi) keep(all[size_t(other - lagLo)]);
    }
    std::vector<TempoCandidate> out;
    for (auto& [lag, t] : byLag) out.push_back(t);
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.score > b.score; });
    out.resize(std::min(K, out.size()));
    return out;
}

std::pair<std::vector<int>, double> VDSPBeatDetector::trackBeats(const std::vector<float>& c, double P) const {
    const long m = long(c.size());
    if (m == 0) return {{}, 0.0};
    std::vector<double> score(static_cast<size_t>(m));
    std::vector<long> previous(static_cast<size_t>(m), -1);
    const int multiples = std::max(1, config_.maxIntervalMultiples);
    for (long l = 0; l < m; ++l) {
        double best = c[size_t(l)];
        long from = -1;
        for (int i = 1; i <= multiples; ++i) {
            const double t = i * P;
            if (t <= 1) continue;
            const long nearStep = long(std::floor((1 - config_.intervalTolerance) * t));
            const long farStep = long(std::ceil((1 + config_.intervalTolerance) * t));
            if (l - nearStep < 0) continue;
            const double sigma = std::max(config_.intervalSigmaFraction * t, 1.0);
            for (long p = std::max(0L, l - farStep); p <= l - nearStep; ++p) {
                const double d = double(l - p);
                const double v = score[size_t(p)] + c[size_t(l)] -
                                 config_.intervalPenaltyWeight * (d - t) * (d - t) / (2 * sigma * sigma) -
                                 (i - 1) * config_.skipPenalty;
                if (v > best) {
                    best = v;
                    from = p;
                }
            }
        }
        score[size_t(l)] = best;
        previous[size_t(l)] = from;
    }
    const long end = long(std::max_element(score.begin(), score.end()) - score.begin());
    std::vector<int> chain;
    for (long k = end; k >= 0; k = previous[size_t(k)]) {
        if (chain.empty() || chain.back() != int(k)) chain.push_back(int(k));
        if (previous[size_t(k)] == k) break;
    }
    std::reverse(chain.begin(), chain.end());
    return {chain, score[size_t(end)]};
}

int VDSPBeatDetector::snapToStrongestOnset(int k, const std::vector<float>& c) const {
    const int m = int(c.size());
    const int R = std::max(0, config_.refineWindowFrames);
    const int a = std::max(0, k - R), b = std::min(m - 1, k + R);
    int best = a;
    for (int i = a; i <= b; ++i)
        if (c[size_t(i)] > c[size_t(best)]) best = i;
    return c[size_t(k)] == c[size_t(best)] ? k : best;
}

namespace {

std::vector<int> strictlyIncreasing(const std::vector<int>& frames) {
    std::vector<int> out;
    for (int f : frames)
        if (out.empty() || f > out.back()) out.push_back(f);
    return out;
}

}  // namespace

std::vector<int> VDSPBeatDetector::snapBeats(const std::vector<int>& beats, const std::vector<float>& c) const {
    std::vector<int> snapped;
    for (int b : beats) {
        const int s = snapToStrongestOnset(b, c);
        if (snapped.empty() || snapped.back() != s) snapped.push_back(s);
    }
    return strictlyIncreasing(snapped);
}

std::vector<int> VDSPBeatDetector::fillBeatGaps(const std::vector<int>& beats, const std::vector<float>& c,
                                                double P) const {
    if (beats.size() < 2) return beats;
    const int m = int(c.size());
    const int p = std::max(1, rounded(P));
    const int gap = rounded(1.5 * p), half = p / 2;
    std::vector<int> out{snapToStrongestOnset(beats[0], c)};
    int prev = beats[0];
    for (size_t i = 1; i < beats.size(); ++i) {
        const int b = beats[i];
        if (b - prev > gap)
            for (int g = prev + p; g < std::min(b - half, m); g += p) out.push_back(snapToStrongestOnset(g, c));
        out.push_back(snapToStrongestOnset(b, c));
        prev = b;
    }
    return strictlyIncreasing(out);
}

}  // namespace tl
