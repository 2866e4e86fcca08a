// The order of the detector's stages and the choice between their results.
#include "analysis/beats/VDSPBeatDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tl {

namespace {

struct Track {
    std::vector<int> beats;
    std::vector<int> tracked;  // before snapping and filling
    double dp = 0;
};

}  // namespace

VDSPBeatDetector::VDSPBeatDetector() : VDSPBeatDetector(Configuration{}) {}

VDSPBeatDetector::VDSPBeatDetector(Configuration config) : config_(std::move(config)) {
    if (config_.fftSize <= 0 || (config_.fftSize & (config_.fftSize - 1)) != 0) {
        std::fputs("VDSPBeatDetector: fftSize must be a power of two (e.g. 1024, 2048, 4096).\n", stderr);
        std::abort();
    }
    if (config_.hopSize <= 0) {
        std::fputs("VDSPBeatDetector: hopSize must be > 0.\n", stderr);
        std::abort();
    }
}

VDSPBeatDetector::Result VDSPBeatDetector::detect(const std::filesystem::path& file) const {
    return detect(loadMonoSamples(file), file.filename().string());
}

VDSPBeatDetector::Result VDSPBeatDetector::detect(const MonoSamples& audio, const std::string& name) const {
    const std::vector<float>& x = audio.samples;
    const double sr = audio.sampleRate;
    const double D = double(x.size()) / sr;
    Result empty{{}, D, std::nullopt, std::nullopt};
    if (x.size() < size_t(config_.fftSize)) return empty;

    const double fr = sr / config_.hopSize, Fm = 60 * fr, spf = config_.hopSize / sr;
    const double off = config_.outputTimesAtWindowCenter ? config_.fftSize * 0.5 / sr : 0;
    const std::vector<float> c = conditionOnsets(onsetCurve(x, sr), fr);
    const int m = int(c.size());
    if (m < 5 || std::none_of(c.begin(), c.end(), [](float v) { return v > 0; })) return empty;

    const std::vector<TempoCandidate> candidates = tempoCandidates(c, fr);
    auto track = [&](double period) {
        auto [tracked, dp] = trackBeats(c, period);
        return Track{fillBeatGaps(snapBeats(tracked, c), c, period), tracked, dp};
    };
    float totalF = 0;
    for (float v : c) totalF += v;
    const double total = totalF, Dc = std::max(double(m) / fr, 1e-6);
    auto scoreOf = [&](const Track& t) {
        double sum = 0;
        for (int k : t.beats) sum += c[size_t(k)];
        const double strength = total > 0 ? sum / total : 0;
        return 0.15 * (double(t.beats.size()) / Dc) + 0.35 * strength + t.dp / Dc;
    };
    const size_t minBeats = size_t(std::max(0, config_.minBeatCount));

    std::vector<int> B;
    std::optional<double> T;
    if (!candidates.empty()) {
        double bestScore = std::numeric_limits<double>::lowest();
        for (const TempoCandidate& candidate : candidates) {
            const Track t = track(candidate.periodFrames);
            if (t.tracked.size() < minBeats || t.beats.size() < minBeats) continue;
            const double score = scoreOf(t);
            if (score > bestScore) {
                B = t.beats;
                T = candidate.bpm;
                bestScore = score;
            }
        }
        if (!T) {
            B = track(candidates[0].periodFrames).beats;
            T = candidates[0].bpm;
        }
        if (!B.empty() && config_.maxBPM >= 2 * *T) {
            for (const TempoCandidate& candidate : candidates) {
                if (std::abs(candidate.bpm - 2 * *T) >= 0.75) continue;
                const Track t = track(candidate.periodFrames);
                if (t.beats.size() >= minBeats && scoreOf(t) > 0.97 * bestScore) {
                    B = t.beats;
                    T = 2 * *T;
                }
                break;
            }
        }
        if (config_.foldRange && *T > 0) {
            double L = *T;
            while (config_.foldRange->first > L) L *= 2;
            while (L > config_.foldRange->second) L /= 2;
            if (L != *T) {
                const Track t = track(Fm / L);
                if (t.beats.size() >= minBeats) {
                    B = t.beats;
                    T = L;
                }
            }
        }
        if (const std::optional<double> fitted = barFitTempo(c, fr, D, *T); fitted && *fitted != *T) {
            const Track t = track(Fm / *fitted);
            if (t.beats.size() >= minBeats) B = t.beats;
            T = *fitted;
        }
    }

    if (config_.steadyGrid) {
        const auto range = config_.foldRange.value_or(std::make_pair(config_.minBPM, config_.maxBPM));
        if (const std::optional<SteadyFit> fit = findSteadyGrid(c, fr, range.first, range.second)) {
            if (std::getenv("TONALITH_TEST_HOOKS"))
                std::fprintf(stderr, "steadyTempo %.2f contrast %.2f | tracked %.2f | %s\n", fit->tempo,
                             fit->contrast, T.value_or(0.0), name.c_str());
            if (fit->contrast >= config_.steadyContrastNeeded) {
                const double Pf = fit->period, phi = fit->phaseOffset;
                const double a = B.empty() ? 0 : B.front();
                double K = std::round((a - phi) / Pf) * Pf + phi;
                while (K < 0) K += Pf;
                // Walk the grid back over the first beats while they are still loud.
                const float ref = peakAmplitude(x, K * spf + off, sr);
                if (ref > 0)
                    for (double g = K - Pf; g * spf + off >= -0.03; g -= Pf) {
                        if (peakAmplitude(x, std::max(0.0, g * spf + off), sr) < 0.5f * ref) break;
                        K = g;
                    }
                std::vector<double> grid;
                for (double g = K; g < m; g += Pf) {
                    const double t = std::max(0.0, g * spf + off);
                    if (t <= D) grid.push_back(t);
                }
                if (grid.size() >= minBeats) return {grid, D, fit->tempo, fit->contrast};
            }
        }
    }

    std::vector<double> times;
    for (int k : B) {
        const double t = k * spf + off;
        if (t >= 0 && t <= D) times.push_back(t);
    }
    return {dropCloseTimes(times, 0.25 * spf), D, T, std::nullopt};
}

}  // namespace tl
