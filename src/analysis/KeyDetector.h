#pragma once
// The musical key of a sound: the channels averaged, a chroma profile summed over the whole sound
// and correlated with the major and minor key profiles in all twelve transpositions. Reads the
// whole file on the calling thread; no state, any thread.
#include <filesystem>
#include <optional>
#include <string>

namespace tl {

namespace KeyDetector {

struct Result {
    int pitchClass = 0;  // tonic, 0 = C … 11 = B
    bool isMajor = true;
    double correlation = 0;  // of the winning profile, −1 … 1
};

// Nothing when the file cannot be opened or read, is empty or too long (more than 2^32 frames or
// 512 MiB of float samples), or holds no pitched energy. Never throws.
std::optional<Result> detect(const std::filesystem::path& url);

// The same for mono samples at a rate (a whole sound's, decoded elsewhere); nothing for silence,
// no samples or more than the limits above.
std::optional<Result> detect(const float* samples, size_t count, double sampleRate);

}  // namespace KeyDetector

// "C", "C♯", "D", "E♭", "E", "F", "F♯", "G", "A♭", "A", "B♭", "B" (pitch class taken modulo 12),
// a blank, then "major" or "minor".
std::string keyName(int pitchClass, bool isMajor);

}  // namespace tl
