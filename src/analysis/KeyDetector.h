#pragma once
// The musical key of a sound file: the channels averaged, a pitch-class profile (chroma) summed
// over the whole sound, and the major or minor key whose key profile correlates best with it.
// Runs on the calling thread and keeps nothing between calls; it never throws.
#include <filesystem>
#include <optional>
#include <string>

namespace tl {

class KeyDetector {
public:
    struct Result {
        int pitchClass = 0;  // 0-11, 0 = C
        bool isMajor = true;
        double correlation = 0;  // Pearson correlation of the chroma with the winning key profile
    };

    // Nothing when the file cannot be opened or read, is empty, holds more than 2^32 frames or
    // 512 MiB of float samples, or carries no pitched energy to estimate from.
    static std::optional<Result> detect(const std::filesystem::path& url);

    // The key found in a twelve-value chroma (index 0 = C); nothing when it is silent or flat.
    static std::optional<Result> keyOfChroma(const double (&chroma)[12]);
};

// "C", "C♯", "D", "E♭", "E", "F", "F♯", "G", "A♭", "A", "B♭", "B" by pitch class, a blank, then
// "major" or "minor".
std::string keyName(int pitchClass, bool isMajor);

}  // namespace tl
