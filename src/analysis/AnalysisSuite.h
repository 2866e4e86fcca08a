#pragma once
// Offline measurements that answer an agent's questions about a sound: timing against the beat
// grid, glitches, clicks, level waves, tonal lines and the balance of lane groups per section. Each reads its own audio, runs to
// completion on the calling thread and answers a report: a JSON object with the figures, a
// one-sentence "verdict" where it has one and a "note" on the method. Numbers in reports are
// rounded with halves away from zero; times are seconds from the start of the file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace px {
class RealFFT;
}

namespace tl::AnalysisSuite {

using Report = nlohmann::json;

// Power spectra of Hann-windowed frames on the scale every threshold here is stated on: the
// window is 0.8165 · (1 − cos 2πi/n), power[k] = 4·|X[k]|² and bin 0 holds 4·(X[0]² + X[n/2]²).
// One instance per measurement run; never shared between threads.
class FFT {
public:
    explicit FFT(int n);  // n: a power of two
    ~FFT();
    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

    int n() const { return n_; }
    const std::vector<float>& window() const { return window_; }

    // min(count − offset, n) samples from `offset`, windowed and zero-padded to n: n/2 powers.
    std::vector<float> powerSpectrum(const float* samples, int64_t count, int64_t offset);

private:
    int n_;
    std::vector<float> window_;
    std::vector<float> frame_, real_, imag_;
    std::unique_ptr<px::RealFFT> fft_;
};

// The middle of the sorted values; the mean of the two middle ones for an even count; 0 for none.
double median(std::vector<double> values);

// x rounded to `decimals` places, halves away from zero.
double rounded(double x, int decimals);

// One energy rise the onset picker found.
struct Onset {
    double t = 0;     // seconds from the first sample of the analysed signal
    double rise = 0;  // dB: the onset's strength
};

// The onsets of mono 44.1 kHz samples, in time order, after a band filter: "kick" keeps 30–150 Hz,
// "high" what lies above 2.5 kHz, any other name (callers use "all") the whole signal. Works on
// 128-sample block energies; a rise under a quarter of the hit before it within 296 ms is an echo
// and skipped.
std::vector<Onset> bandFiltered(const std::vector<float>& mono, const std::string& band);

// Each onset's lateness against sixteenths at `bpm` from `offset` (the time of beat 1 of bar 1),
// with the median, mean, spread and a verdict. An absent or non-positive bpm is detected from
// the whole file with the beat detector, whose errors pass through. Throws MCPToolError
// "timing: no tempo found — give bpm" and "timing: no onsets found in the <band> band".
Report timingVsGrid(const std::filesystem::path& url, std::optional<double> from, std::optional<double> to,
                    std::optional<double> bpm, double offset, const std::string& band);

// The report of timingVsGrid for onsets already found (times in seconds from the file's start).
Report timingReport(const std::vector<Onset>& onsets, double bpm, bool bpmDetected, double offset,
                    const std::string& band);

// Glitches: broadband spectral jumps with no matching level change. Throws MCPToolError
// "glitches: the sound is too short" below 11 frames (3,584 samples).
Report glitches(const std::filesystem::path& url, std::optional<double> from, std::optional<double> to,
                double sensitivity);

// Clicks: second-difference spikes over a 20 ms follower, per minute, with a verdict.
Report clickiness(const std::filesystem::path& url, std::optional<double> from, std::optional<double> to,
                  double sensitivity);

// Level waves: 4 s windows whose 50 ms level ripple swings at least minDepthDb. Throws
// MCPToolError "level waves: the window is too short (under 4 s)" below 80 steps.
Report levelWaves(const std::filesystem::path& url, std::optional<double> from, std::optional<double> to,
                  double minDepthDb);

// Tonal lines: narrow spectral peaks at least prominenceDb above their neighbourhood that hold
// for minSeconds or more.
Report tonalLines(const std::filesystem::path& url, std::optional<double> from, std::optional<double> to,
                  double minSeconds, double prominenceDb);

// The verdict texts of one wave entry and one line entry (a missing value counts 0).
std::string waveText(const Report& wave);
std::string lineText(const Report& line);

struct Lane {
    std::string name;
    std::string path;
    double gainDb = 0;
    double offset = 0;  // seconds: where the file starts in the song
};

struct Group {
    std::string name;
    std::vector<int> lanes;  // indices into the lanes, each valid
};

struct Section {
    std::string name;
    double start = 0;
    double end = 0;
};

// The length of a sound file in seconds (frames over its own rate); nothing when it does not open
// as audio.
std::optional<double> soundSeconds(const std::filesystem::path& path);

// The energy of each group of lanes per section: level in dBFS with lane gains applied, its share
// of all the groups' energy, and the group that leads. The window reader's errors end it.
Report sectionBalance(const std::vector<Lane>& lanes, const std::vector<Group>& groups,
                      const std::vector<Section>& sections);

}  // namespace tl::AnalysisSuite
