#pragma once
// The measuring core of the estimate of how much of a part of a mix is heard against the rest: a
// resampler to 16 kHz, 40 gammatone band filters on an ERB-rate scale from 50 Hz to 7 kHz, band
// energies in 10 ms frames with a fixed loudness weighting, a power-law loudness, and the group
// masking analysis (each named group's loudness alone, its partial loudness in the mix, the group
// masking it most and the bands where it is masked most). No state survives a call; the band
// tables are built once on first use from any thread. Runs on the caller's thread, the bands of a
// group in parallel.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tl {

// Mono samples at 16 kHz: a fourth-order Butterworth low-pass at 7 kHz, then linear interpolation.
// Samples already at 16 kHz come back unchanged.
std::vector<float> resampledTo16k(const std::vector<float>& samples, double sourceRate);

namespace EarMeter {

constexpr double kSampleRate = 16000;
constexpr int kBands = 40;
constexpr double kLowHz = 50;
constexpr double kHighHz = 7000;
constexpr int kFrameLength = 160;  // 10 ms
constexpr double kEnergyFloor = 1e-12;
constexpr double kLoudnessExponent = 0.23;

// `count` frequencies evenly spaced on the ERB-rate scale, the first `low`, the last `high`.
std::vector<double> erbSpace(int count, double low, double high);

// One fourth-order gammatone band filter (four cascaded second-order stages).
struct Gammatone {
    double cf = 0;  // Hz
    double b1 = 0;
    double b2 = 0;
    double t = 0;   // seconds per sample
    std::array<double, 4> a1{};
    double gain = 1;  // unit gain at cf: a unit sine at cf comes out with RMS 0.7071

    Gammatone(double cf, double sampleRate);
    std::vector<float> filter(const std::vector<float>& samples) const;
};

// The 40 centre frequencies and their filters at 16 kHz, built once.
const std::vector<double>& centreFrequencies();
const std::vector<Gammatone>& filterBank();

// The weighted energy of one band in each of `frames` frames of 160 samples (plus the floor).
std::vector<double> bandEnergies(const std::vector<float>& samples, const Gammatone& band, int frames);

struct GroupResult {
    std::string name;
    double alone = 0;           // mean loudness of the group on its own
    double partial = 0;         // mean partial loudness in the mix
    double maskedFraction = 0;  // max(0, 1 - partial / alone); 0 when alone is 0
    double share = 0;           // partial / the sum of every group's partial
    double transientPartial = 0;  // 90th percentile of the partial loudness over frames
    std::optional<std::string> maskedMostBy;
    double maskedMostByGain = 0;
    std::vector<double> maskedBands;  // up to three centre frequencies in Hz, most masked first
    std::vector<double> partialOverTime;
};

struct MaskingResult {
    std::vector<GroupResult> groups;  // in the order given
    int frameCount = 0;
    std::vector<std::vector<double>> mixLoudness;  // [band][frame]
};

// Groups are a name and mono samples at 16 kHz. A group shorter than one frame makes the whole
// analysis empty.
MaskingResult groupMasking(const std::vector<std::pair<std::string, std::vector<float>>>& groups);

}  // namespace EarMeter
}  // namespace tl
