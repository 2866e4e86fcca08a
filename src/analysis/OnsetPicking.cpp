// The suite's onset picker: energy rises in 128-sample blocks of an optionally band-filtered signal.
#include <algorithm>
#include <cmath>
#include <optional>

#include "analysis/AnalysisSuite.h"
#include "analysis/DigitalEar.h"

namespace tl::AnalysisSuite {

namespace {

// One second-order section in transposed direct form II, with Double state. The coefficients are
// cookbook filters designed for 44.1 kHz with Q = 0.7071.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double s1 = 0, s2 = 0;

    double operator()(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

Biquad highPass30() {
    return {0.9969821645939271, -1.9939643291878542, 0.9969821645939271, -1.9939552220107328, 0.9939734363649757};
}

Biquad lowPass150() {
    return {0.00011247994327212334, 0.00022495988654424668, 0.00011247994327212334, -1.9697782746275025,
            0.970228194400591};
}

Biquad highPass2500() {
    return {0.777022311246886, -1.554044622493772, 0.777022311246886, -1.5036924888994547, 0.6043967560880896};
}

constexpr size_t kBlock = 128;          // samples: 2.9 ms
constexpr size_t kFewestBlocks = 9;
constexpr double kLeastRiseDb = 6;
constexpr double kFloorBelowLoudestDb = 40;
constexpr size_t kPeakSpan = 8;         // blocks after the first rising one where the rise may peak
constexpr size_t kEchoBlocks = 102;     // 296 ms
constexpr size_t kHoldOffBlocks = 27;   // 78 ms after the peak before the next onset

// Mean squares of consecutive blocks of the filtered signal; a tail shorter than a block is
// dropped. The filtered samples are not kept: an hour's window would need a second copy.
std::vector<double> blockEnergies(const std::vector<float>& mono, const std::string& band) {
    std::optional<Biquad> first, second;
    if (band == "kick") {
        first = highPass30();
        second = lowPass150();
    } else if (band == "high") {
        first = highPass2500();
    }
    std::vector<double> energies(mono.size() / kBlock);
    size_t i = 0;
    for (double& energy : energies) {
        double sum = 0;
        for (size_t end = i + kBlock; i < end; ++i) {
            double y = mono[i];
            if (first) y = (*first)(y);
            if (second) y = (*second)(y);
            // The filter's output is stored as a Float sample before it is squared.
            const double stored = static_cast<float>(y);
            sum += stored * stored;
        }
        energy = sum / double(kBlock);
    }
    return energies;
}

}  // namespace

std::vector<Onset> bandFiltered(const std::vector<float>& mono, const std::string& band) {
    const std::vector<double> energies = blockEnergies(mono, band);
    const size_t count = energies.size();
    if (count < kFewestBlocks) return {};

    std::vector<double> level(count);
    for (size_t i = 0; i < count; ++i) {
        level[i] = 10 * std::log10(std::max(energies[i], 1e-12));
        // A level falls by at most 6 dB a block, so a decaying hit does not look like a new rise.
        if (i > 0) level[i] = std::max(level[i], level[i - 1] - 6);
    }
    std::vector<double> rise(count, 0.0);
    for (size_t i = 2; i < count; ++i) rise[i] = std::max(0.0, level[i] - std::min(level[i - 1], level[i - 2]));
    const double threshold = *std::max_element(level.begin(), level.end()) - kFloorBelowLoudestDb;

    std::vector<Onset> onsets;
    std::optional<std::pair<size_t, double>> last;  // block and rise of the last accepted onset
    for (size_t k = 2; k < count;) {
        if (rise[k] < kLeastRiseDb || level[k] <= threshold) {
            ++k;
            continue;
        }
        const auto end = rise.begin() + std::ptrdiff_t(std::min(k + kPeakSpan, count - 1)) + 1;
        const auto peak = std::max_element(rise.begin() + std::ptrdiff_t(k), end);  // the first of equal maxima
        const double strength = *peak;
        const bool echo = last && k - last->first <= kEchoBlocks && strength < 0.25 * last->second;
        if (!echo) {
            onsets.push_back({double(k * kBlock) / DigitalEar::kRate, strength});
            last = {k, strength};
        }
        k = size_t(peak - rise.begin()) + kHoldOffBlocks;
    }
    return onsets;
}

}  // namespace tl::AnalysisSuite
