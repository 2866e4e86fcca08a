#pragma once
// Loudness of a whole sound file as broadcast meters give it: K-weighted, gated integrated
// loudness (LUFS), the sample peak, the loudness range and the crest factor. Reads the file in
// blocks at its own rate on the calling thread; no state, any thread.
#include <filesystem>

namespace tl::LoudnessMeter {

struct Measurement {
    double lufs = 0;     // integrated loudness, LUFS; -70 when every block lies under the absolute gate
    double peakDB = 0;   // highest sample magnitude, dBFS
    double lra = 0;      // loudness range, LU (spread of the 3 s short-term loudness, 10th to 95th percentile)
    double crestDB = 0;  // peak over RMS of the whole file, dB
};

// Throws MCPToolError "no audio data in <file name>" when the file holds no audio or cannot be read.
Measurement measure(const std::filesystem::path& url);

}  // namespace tl::LoudnessMeter
