#pragma once
// A sound's measured descriptors, as the analyses compute them. A plain value: the Library item
// holds an optional one, the item list sorts by some of its fields, DescriptorStore keeps one per
// file as its row text, and the legacy descriptor file holds them in their JSON form. compute()
// measures the first seven from the file (synchronous and CPU-bound: call it off the main thread);
// tempo and key are filled afterwards by the analyses that measure them.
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

    // The stored row text: the ten fields in declaration order joined by single tabs, numbers as
    // analysisNumberText, absent optional fields empty.
    std::string rowText() const;
    // Nothing unless the text has exactly ten fields, the first seven read as numbers, duration,
    // brightness, noisiness and harmonicity are finite, the two levels are not NaN or +inf and the
    // crest is not NaN. An unreadable or non-finite bpm or confidence reads as absent.
    static std::optional<AudioDescriptors> fromRowText(const std::string& text);
};
// JSON keys are the field names; the seven measured keys are required, the optional ones are
// left out when absent.
void to_json(nlohmann::json&, const AudioDescriptors&);
void from_json(const nlohmann::json&, AudioDescriptors&);  // throws tl::Error on bad input

}  // namespace tl
