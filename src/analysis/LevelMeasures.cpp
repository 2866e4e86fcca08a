// Slow structure in a sound: level waves (the volume swinging through a passage) and tonal lines
// (narrow partials that persist).
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "analysis/AnalysisDB.h"
#include "analysis/AnalysisSuite.h"
#include "analysis/DigitalEar.h"
#include "mcp/MCPTool.h"
#include "platform/NumberText.h"

namespace tl::AnalysisSuite {

namespace {

constexpr double kMaxSeconds = 3600;
constexpr double kRate = DigitalEar::kRate;

double numberOr0(const Report& entry, const char* key) {
    const auto found = entry.find(key);
    return found != entry.end() && found->is_number() ? found->get<double>() : 0.0;
}

// Fixed decimals with a point whatever the process locale.
std::string fixed(double value, int decimals) { return fixedNumberText(value, decimals); }

}  // namespace

std::string waveText(const Report& wave) {
    return fixed(numberOr0(wave, "start"), 1) + "\u2013" + fixed(numberOr0(wave, "end"), 1) + " s: " +
           fixed(numberOr0(wave, "depthDb"), 1) + " dB swinging every " + fixed(numberOr0(wave, "periodS"), 1) + " s";
}

std::string lineText(const Report& line) {
    return fixed(numberOr0(line, "hz"), 0) + " Hz for " + fixed(numberOr0(line, "seconds"), 1) + " s from " +
           fixed(numberOr0(line, "start"), 1) + " s (" + fixed(numberOr0(line, "prominenceDb"), 0) + " dB proud)";
}

Report levelWaves(const std::filesystem::path& url, std::optional<double> from, std::optional<double> to,
                  double minDepthDb) {
    const auto window = DigitalEar::readStereoWindow(url, from, to, kMaxSeconds);
    const std::vector<float> mono = downmixToMono(window.left, window.right);
    constexpr size_t kStep = 2205, kWindow = 80;

    std::vector<double> level(mono.size() / kStep);
    for (size_t l = 0; l < level.size(); ++l) {
        double squares = 0;
        for (size_t i = l * kStep; i < (l + 1) * kStep; ++i) squares += double(mono[i]) * double(mono[i]);
        const double meanSquare = squares / kStep;
        level[l] = meanSquare >= 1e-12 ? 10 * std::log10(meanSquare) : -120;
    }
    if (level.size() < kWindow) throw MCPToolError("level waves: the window is too short (under 4 s)");

    const auto steps = static_cast<int64_t>(level.size());
    std::vector<double> ripple(level.size());
    for (int64_t l = 0; l < steps; ++l) {
        const int64_t lo = std::max<int64_t>(0, l - 30), hi = std::min<int64_t>(steps - 1, l + 30);
        double sum = 0;
        for (int64_t j = lo; j <= hi; ++j) sum += level[size_t(j)];
        const double trend = sum / double(hi - lo + 1);
        ripple[size_t(l)] = level[size_t(l)] > -70 ? level[size_t(l)] - trend : 0;
    }

    std::vector<Report> waves;
    double deepest = 0, deepestAt = 0;
    std::vector<double> y(kWindow);
    for (size_t start = 0; start + kWindow <= ripple.size();) {
        const double* x = &ripple[start];
        y[0] = x[0];
        y[kWindow - 1] = x[kWindow - 1];
        for (size_t i = 1; i + 1 < kWindow; ++i) y[i] = (x[i - 1] + x[i] + x[i + 1]) / 3;
        const auto [low, high] = std::minmax_element(y.begin(), y.end());
        const double swing = *high - *low;
        const double startTime = double(start) * 0.05 + window.start;
        if (swing > deepest) {
            deepest = swing;
            deepestAt = startTime;
        }
        if (swing >= minDepthDb) {
            double mean = 0;
            for (double v : y) mean += v;
            mean /= kWindow;
            double best = -1, period = 0;
            for (size_t lag = 6; lag <= 70; ++lag) {
                double a = 0;
                for (size_t j = 0; j + lag < kWindow; ++j) a += (y[j + lag] - mean) * (y[j] - mean);
                a /= double(kWindow - lag);
                if (a > best) {
                    best = a;
                    period = double(lag) * 0.05;
                }
            }
            waves.push_back({{"start", rounded(startTime, 3)},
                             {"end", rounded(startTime + 4, 3)},
                             {"depthDb", rounded(swing, 1)},
                             {"periodS", rounded(period, 1)}});
            start += 40;
        } else {
            start += 20;
        }
    }

    Report merged = Report::array();
    for (auto& wave : waves) {
        if (!merged.empty() && wave["start"].get<double>() <= merged.back()["end"].get<double>() + 0.1) {
            auto& kept = merged.back();
            kept["end"] = wave["end"];
            kept["depthDb"] = std::max(kept["depthDb"].get<double>(), wave["depthDb"].get<double>());
            if (kept["periodS"].get<double>() == 0) kept["periodS"] = wave["periodS"];
        } else {
            merged.push_back(std::move(wave));
        }
    }

    std::string verdict;
    for (const auto& wave : merged) verdict += (verdict.empty() ? "" : "; ") + waveText(wave);
    if (merged.empty()) verdict = 
            "no waves: the deepest ripple is " + fixed(deepest, 1) + " dB at " + fixed(deepestAt, 1) + " s";
    return {{"waves", merged},
            {"deepestDb", rounded(deepest, 1)},
            {"deepestAt", rounded(deepestAt, 3)},
            {"minDepthDb", minDepthDb},
            {"verdict", verdict},
            {"note", "the level in 50 ms steps with its 3 s trend removed; a wave is a 4 s window whose ripple swings more "
                     "than the minimum, its period from the ripple's autocorrelation"}};
}

namespace {

// One tracked partial; the three arrays grow together, one element per matched frame.
struct Line {
    int bin = 0;
    int64_t start = 0;
    int64_t last = 0;
    std::vector<double> levels;
    std::vector<double> proms;
    std::vector<int> bins;
    int missing = 0;
};

struct Peak {
    int bin;
    double level;
    double prominence;
};

}  // namespace

Report tonalLines(const std::filesystem::path& url, std::optional<double> from, std::optional<double> to,
                  double minSeconds, double prominenceDb) {
    const auto window = DigitalEar::readStereoWindow(url, from, to, kMaxSeconds);
    const std::vector<float> mono = downmixToMono(window.left, window.right);
    constexpr int kSize = 4096, kHop = 1024, kHalf = kSize / 2;
    constexpr double kBinHz = kRate / kSize;
    constexpr double kFullScaleSineDb = 31.86391215695493;  // 10 · log10 1536
    const auto count = static_cast<int64_t>(mono.size());

    FFT fft(kSize);
    std::vector<double> dB(kHalf);
    std::vector<Peak> peaks;
    std::vector<double> neighbourhood;
    std::vector<Line> active, finished;
    std::unordered_set<size_t> taken;
    for (int64_t k = 0; int64_t(k) * kHop + kSize <= count; ++k) {
        const auto power = fft.powerSpectrum(mono.data(), count, k * kHop);
        for (int b = 0; b < kHalf; ++b) dB[size_t(b)] = 10 * std::log10(std::max(double(power[size_t(b)]), 1e-12));

        peaks.clear();
        for (int o = 4; o <= 2033; ++o) {
            if (!(dB[size_t(o)] > dB[size_t(o - 1)] && dB[size_t(o)] > -90 && dB[size_t(o)] >= dB[size_t(o + 1)])) continue;
            neighbourhood.clear();
            for (int b = std::max(1, o - 12); b <= o + 12; ++b)
                if (std::abs(b - o) > 2) neighbourhood.push_back(dB[size_t(b)]);
            const double prominence = dB[size_t(o)] - median(neighbourhood);
            if (prominence >= prominenceDb) peaks.push_back({o, dB[size_t(o)], prominence});
        }

        taken.clear();
        for (Line& line : active) {
            bool matched = false;
            for (size_t p = 0; p < peaks.size(); ++p) {
                if (taken.count(p) || std::abs(peaks[p].bin - line.bin) > 1) continue;
                taken.insert(p);
                line.bin = peaks[p].bin;
                line.last = k;
                line.levels.push_back(peaks[p].level);
                line.proms.push_back(peaks[p].prominence);
                line.bins.push_back(peaks[p].bin);
                line.missing = 0;
                matched = true;
                break;
            }
            if (!matched) ++line.missing;
        }
        for (size_t p = 0; p < peaks.size(); ++p)
            if (!taken.count(p))
                active.push_back({peaks[p].bin, k, k, {peaks[p].level}, {peaks[p].prominence}, {peaks[p].bin}, 0});
        for (auto it = active.begin(); it != active.end();) {
            if (it->missing > 3) {
                finished.push_back(std::move(*it));
                it = active.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Line& line : active) finished.push_back(std::move(line));

    const auto mean = [](const auto& values) {
        double sum = 0;
        for (double v : values) sum += v;
        return sum / double(values.size());
    };
    std::vector<Report> entries;
    for (const Line& line : finished) {
        const double seconds = double(line.last - line.start + 1) * kHop / kRate;
        if (seconds < minSeconds) continue;
        entries.push_back({{"hz", rounded(mean(line.bins) * kBinHz, 1)},
                           {"start", rounded(double(line.start) * kHop / kRate + window.start, 3)},
                           {"end", rounded(double(line.last + 1) * kHop / kRate + window.start, 3)},
                           {"seconds", rounded(seconds, 1)},
                           {"levelDb", rounded(mean(line.levels) - kFullScaleSineDb, 1)},
                           {"prominenceDb", rounded(median(line.proms), 1)}});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Report& a, const Report& b) {
        return a["seconds"].get<double>() > b["seconds"].get<double>();
    });

    std::string verdict;
    for (size_t i = 0; i < std::min<size_t>(entries.size(), 3); ++i)
        verdict += (verdict.empty() ? "" : "; ") + lineText(entries[i]);
    if (entries.empty()) verdict = "no partial holds for " + analysisNumberText(minSeconds) + " s or more";
    const size_t total = entries.size();
    if (entries.size() > 40) entries.resize(40);
    return {{"lines", entries},
            {"count", total},
            {"minSeconds", minSeconds},
            {"prominenceDb", prominenceDb},
            {"verdict", verdict},
            {"note", "4096-point frames every 23 ms (bins of 10.8 Hz); a line is a spectral peak at least `prominence` dB "
                     "above its \u00b112-bin neighborhood that persists within \u00b11 bin; levelDb is approximate (dBFS "
                     "of a full-scale sine at that bin)"}};
}

}  // namespace tl::AnalysisSuite
