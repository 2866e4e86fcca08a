#pragma once
// A sound's measured descriptors, as the analyses compute them. A plain value: the Library item
// holds an optional one and the item list sorts by some of its fields. compute() measures the
// first seven from the file (synchronous and CPU-bound: call it off the main thread); tempo and
// key are filled afterwards by the analyses that measure them.
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tl {

struct AudioDescriptors {
    double durationSeconds = 0;  // seconds analysed, at most 120
    double peakDb = 0;           // dBFS, a sample of 1.0 being 0 dB
    double rmsDb = 0;            // dBFS
    double crestDb = 0;          // dB, peak minus RMS
    double brightness = 0;       // 0…100: log scale of the spectral centroid, 100 Hz → 0, 10 kHz → 100
    double noisiness = 0;        // 0…100: spectral flatness in per cent
    double harmonicity = 0;      // 0…100: share of the 16 strongest bins in per cent
    std::optional<double> bpm;             // beats per minute
    std::optional<std::string> key;        // the musical key's name
    std::optional<double> keyConfidence;

    // Measures the first two minutes of the file, read as mono at 44.1 kHz: levels over every
    // sample, spectral values over Hann-windowed frames of 4096 samples with a hop of 2048, each
    // frame weighted by its magnitude sum. Throws MCPToolError "too short to describe" for a sound
    // without one whole frame, "silent file" when no frame holds anything, "FFT setup failed",
    // and the reader's sentences unchanged.
    static AudioDescriptors compute(const std::filesystem::path& file);

    bool operator==(const AudioDescriptors&) const = default;
};
// Keys are the field names; the three optional ones are left out when absent.
void to_json(nlohmann::json&, const AudioDescriptors&);
// The seven measured keys are required; throws tl::Error when one is missing or not a number.
void from_json(const nlohmann::json&, AudioDescriptors&);

}  // namespace tl
