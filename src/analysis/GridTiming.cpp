// How the hits of a layer sit on the sixteenth-note grid of a tempo.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisSuite.h"
#include "analysis/DigitalEar.h"
#include "analysis/beats/VDSPBeatDetector.h"
#include "mcp/MCPTool.h"

namespace tl::AnalysisSuite {

namespace {

constexpr double kMaxSeconds = 3600;
constexpr size_t kHitsReported = 200;
constexpr size_t kWorstReported = 10;

// bar.beat.sixteenth of a sixteenth's index counted from the offset; "0.0.0" before it.
std::string gridPosition(int64_t g) {
    if (g < 0) return "0.0.0";
    return std::to_string(g / 16 + 1) + "." + std::to_string(g / 4 % 4 + 1) + "." + std::to_string(g % 4 + 1);
}

std::string verdictText(double median, double spread) {
    std::string verdict;
    if (std::fabs(median) < 8) {
        verdict = "on the grid (median within 8 ms)";
    } else {
        char text[96];
        std::snprintf(text, sizeof text, "%s by %.0f ms as a rule (the median)", median > 0 ? "late" : "early",
                      std::fabs(median));
        verdict = text;
    }
    if (spread > 40)
        verdict += "; loose \u2014 the middle half spreads over " + std::to_string(static_cast<int64_t>(spread)) + " ms";
    return verdict;
}

}  // namespace

Report timingReport(const std::vector<Onset>& onsets, double bpm, bool bpmDetected, double offset,
                    const std::string& band) {
    const double sixteenth = 60 / bpm * 0.25;
    std::vector<Report> hits;
    std::vector<double> late;
    hits.reserve(onsets.size());
    late.reserve(onsets.size());
    for (const Onset& onset : onsets) {
        const double u = (onset.t - offset) / sixteenth;
        const double g = std::round(u);  // halves away from zero
        const double lateMs = (u - g) * sixteenth * 1000;
        late.push_back(lateMs);
        hits.push_back({{"t", rounded(onset.t, 3)},
                        {"lateMs", rounded(lateMs, 1)},
                        {"grid", gridPosition(static_cast<int64_t>(g))},
                        {"strength", rounded(onset.rise, 1)}});
    }

    const double middle = median(late);
    double sum = 0;
    for (double v : late) sum += v;
    const double mean = late.empty() ? 0 : sum / double(late.size());
    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    const size_t c = sorted.size();
    const double spread = c == 0 ? 0 : sorted[std::min(3 * c / 4, c - 1)] - sorted[c / 4];

    std::vector<Report> worst = hits;
    std::stable_sort(worst.begin(), worst.end(), [](const Report& a, const Report& b) {
        return std::fabs(a["lateMs"].get<double>()) > std::fabs(b["lateMs"].get<double>());
    });
    worst.resize(std::min(worst.size(), kWorstReported));
    if (hits.size() > kHitsReported) hits.resize(kHitsReported);

    return {{"bpm", rounded(bpm, 1)},
            {"bpmDetected", bpmDetected},
            {"offset", offset},
            {"band", band},
            {"onsets", onsets.size()},
            {"medianLateMs", rounded(middle, 1)},
            {"meanLateMs", rounded(mean, 1)},
            {"spreadMs", rounded(spread, 1)},
            {"verdict", verdictText(middle, spread)},
            {"worst", worst},
            {"hits", hits},
            {"note", "lateMs is signed: + after the nearest sixteenth, \u2212 before; the grid is bar.beat.sixteenth "
                     "from offset; echoes are skipped when their rise is under a quarter of the hit before within "
                     "300 ms"}};
}

Report timingVsGrid(const std::filesystem::path& url, std::optional<double> from, std::optional<double> to,
                    std::optional<double> bpm, double offset, const std::string& band) {
    // The window's samples are let go before the detector reads the file again.
    std::vector<Onset> onsets;
    double windowStart = 0;
    {
        const auto window = DigitalEar::readStereoWindow(url, from, to, kMaxSeconds);
        windowStart = window.start;
        onsets = bandFiltered(downmixToMono(window.left, window.right), band);
    }

    const bool detect = !bpm || !(*bpm > 0);
    double tempo = detect ? 0 : *bpm;
    if (detect) {
        // The detector reads the whole file its own way, not only the window.
        const auto found = VDSPBeatDetector().detect(url).estimatedTempoBPM;
        if (!found || !(*found > 0)) throw MCPToolError("timing: no tempo found \u2014 give bpm");
        tempo = *found;
    }
    if (onsets.empty()) throw MCPToolError("timing: no onsets found in the " + band + " band");
    for (Onset& onset : onsets) onset.t += windowStart;
    return timingReport(onsets, tempo, detect, offset, band);
}

}  // namespace tl::AnalysisSuite
