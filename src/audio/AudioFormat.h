#pragma once
// How samples are laid out. Every engine, node and unit processes one layout: 32-bit float,
// non-interleaved, one plane per channel. File formats (their on-disk encodings) are described
// separately by AudioFileFormat in AudioFile.h.
#include <cstdint>
#include <string>

namespace tl {

struct AudioFormat {
    double sampleRate = 44100;
    uint32_t channelCount = 2;

    bool isValid() const { return sampleRate > 0 && channelCount > 0 && channelCount <= kMaxChannels; }
    bool operator==(const AudioFormat& other) const = default;

    static constexpr uint32_t kMaxChannels = 64;
    static AudioFormat stereo(double sampleRate) { return {sampleRate, 2}; }
    static AudioFormat mono(double sampleRate) { return {sampleRate, 1}; }
};

// "44100 Hz, 2 ch" for logs and messages.
std::string describe(const AudioFormat& format);

}  // namespace tl
