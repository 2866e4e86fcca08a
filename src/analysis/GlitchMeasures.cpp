// Short faults in a sound: broadband spectral jumps without a level change, and clicks.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisSuite.h"
#include "analysis/DigitalEar.h"
#include "mcp/MCPTool.h"

namespace tl::AnalysisSuite {

namespace {

constexpr double kMaxSeconds = 3600;
constexpr double kRate = DigitalEar::kRate;

}  // namespace

Report glitches(const std::filesystem::path& url, std::optional<double> from, std::optional<double> to,
                double sensitivity) {
    const auto window = DigitalEar::readStereoWindow(url, from, to, kMaxSeconds);
    const std::vector<float> mono = downmixToMono(window.left, window.right);
    constexpr int kSize = 1024, kHop = 256, kBins = 512, kMoving = 510;
    const auto count = static_cast<int64_t>(mono.size());
    const int64_t frames = count >= kSize ? (count - kSize) / kHop + 1 : 0;
    if (frames < 11) throw MCPToolError("glitches: the sound is too short");
    const auto n = static_cast<size_t>(frames);

    // Flux only compares neighbouring frames: two dB spectra are all that is kept, so an hour's
    // window does not hold a spectrum per frame.
    FFT fft(kSize);
    std::vector<float> dB(kBins), before(kBins);
    std::vector<double> energy(n), flux(n, 0.0), frac(n, 0.0);
    for (size_t f = 0; f < n; ++f) {
        const auto power = fft.powerSpectrum(mono.data(), count, int64_t(f) * kHop);
        float total = 0;
        for (int b = 0; b < kBins; ++b) {
            dB[size_t(b)] = 10.0f * std::log10(std::max(power[size_t(b)], 1e-12f));
            total += power[size_t(b)];
        }
        energy[f] = 10.0 * std::log10(std::max(double(total), 1e-12));
        if (f > 0) {
            float sum = 0;
            int moved = 0;
            for (size_t b = 2; b < kBins; ++b) {
                const float d = std::fabs(dB[b] - before[b]);
                sum += d;
                if (d > 6) ++moved;
            }
            flux[f] = double(sum) / kMoving;
            frac[f] = double(moved) / kMoving;
        }
        std::swap(dB, before);
    }

    const double s = std::max(sensitivity, 1.5);
    std::vector<Report> found;
    size_t total = 0;
    std::vector<double> slice;
    for (size_t o = 1; o + 1 < n;) {
        const size_t lo = o > 344 ? o - 344 : 1;
        const size_t hi = std::min(o + 344, n - 1);
        slice.assign(flux.begin() + long(std::max<size_t>(lo, 1)), flux.begin() + long(hi) + 1);
        const double floor = std::max(median(slice), 0.5);
        const double threshold = s * floor;
        const double levelChange = energy[o] - energy[o >= 2 ? o - 2 : 0];
        if (flux[o] > threshold && frac[o] > 0.6 && std::fabs(levelChange) < 6) {
            bool returns = false;
            for (size_t j = o + 1; j <= std::min(o + 4, n - 1); ++j) returns = returns || flux[j] > threshold / 2;
            ++total;
            if (found.size() < 50)
                found.push_back({{"t", rounded(double(o) * kHop / kRate + window.start, 3)},
                                 {"strength", rounded(flux[o] / floor, 1)},
                                 {"bins", rounded(frac[o] * 100, 1)},
                                 {"levelChangeDb", rounded(levelChange, 1)},
                                 {"returns", returns}});
            o += 8;
        } else {
            ++o;
        }
    }

    const std::string verdict =
        total == 0 ? "no broadband discontinuities found"
                   : std::to_string(total) + " broadband discontinuit" + (total == 1 ? "y" : "ies") +
                         " with no matching level change \u2014 stem seams, dropouts or clicks; listen at each t";
    return {{"glitches", found},
            {"count", total},
            {"sensitivity", s},
            {"verdict", verdict},
            {"note", "a glitch here is a frame whose spectrum jumps across most bins (bins = the percentage that moved "
                     "over 6 dB) by `strength` times the local flux while the level barely moves; a musical hit moves "
                     "the level too and is not listed"}};
}

namespace {

struct Click {
    double t;
    double ratio;
};

void scanClicks(const std::vector<float>& x, float s, double start, std::vector<Click>& clicks) {
    const auto n = static_cast<int64_t>(x.size());
    if (n < 5) return;
    float env = 0.002f;
    for (int64_t i = 2; i < n - 2;) {
        const float d = std::fabs(x[size_t(i)] - 2 * x[size_t(i - 1)] + x[size_t(i - 2)]);
        if (d > env * s && d > 0.004f) {
            clicks.push_back({double(i) / kRate + start, double(d / std::max(env, 0.000001f))});
            if (i + 220 >= n - 2) break;
            i += 220;
        } else {
            env = env * 0.99886686f + d * 0.0011331439f;
            ++i;
        }
    }
}

Report clickEntry(const Click& click) {
    return {{"t", rounded(click.t, 3)}, {"ratio", rounded(click.ratio, 1)}};
}

}  // namespace

Report clickiness(const std::filesystem::path& url, std::optional<double> from, std::optional<double> to,
                  double sensitivity) {
    const auto window = DigitalEar::readStereoWindow(url, from, to, kMaxSeconds);
    const auto s = static_cast<float>(std::max(sensitivity, 1.5));
    const auto& left = window.left;
    const auto& right = window.right;

    std::vector<Click> clicks;
    scanClicks(left, s, window.start, clicks);
    const size_t head = std::min<size_t>(left.size(), 4096);
    const bool sameChannel = left.size() == right.size() && std::equal(left.begin(), left.begin() + long(head), right.begin());
    if (!sameChannel) scanClicks(right, s, window.start, clicks);

    std::stable_sort(clicks.begin(), clicks.end(), [](const Click& a, const Click& b) { return a.t < b.t; });
    std::vector<Click> merged;
    for (const Click& click : clicks) {
        if (!merged.empty() && click.t - merged.back().t < 0.002)
            merged.back().ratio = std::max(merged.back().ratio, click.ratio);
        else
            merged.push_back(click);
    }

    const double seconds = double(left.size()) / kRate;
    const double perMinute = seconds > 0 ? double(merged.size()) / seconds * 60 : 0;
    const char* verdict = perMinute < 2    ? "clean"
                          : perMinute < 15 ? "some clicks \u2014 a De-click card at the default would take them"
                                           : "clicky \u2014 a De-click card, then listen for what it may have taken with them";
    Report times = Report::array();
    for (size_t i = 0; i < std::min<size_t>(merged.size(), 50); ++i) times.push_back(clickEntry(merged[i]));
    std::vector<Click> worst = merged;
    std::stable_sort(worst.begin(), worst.end(), [](const Click& a, const Click& b) { return a.ratio > b.ratio; });
    Report worstEntries = Report::array();
    for (size_t i = 0; i < std::min<size_t>(worst.size(), 5); ++i) worstEntries.push_back(clickEntry(worst[i]));

    return {{"clicks", merged.size()},
            {"perMinute", rounded(perMinute, 1)},
            {"seconds", rounded(seconds, 1)},
            {"verdict", verdict},
            {"times", times},
            {"worst", worstEntries},
            {"note", "a click is a second-difference spike `sensitivity` times above a 20 ms follower of the signal's "
                     "own second differences \u2014 the De-click card's detector"}};
}

}  // namespace tl::AnalysisSuite
