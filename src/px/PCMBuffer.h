#pragma once
// A buffer of PCM frames in a stated sample type, as the pitch and buffer services take them:
// 32-bit float samples are held one plane per channel (a tl::AudioBuffer); 16-bit integer samples
// are held interleaved and give no float channel data. A buffer belongs to one thread while it
// is being filled; readers on other threads get it shared and unchanged.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioBuffer.h"

namespace px {

enum class CommonFormat { float32, int16 };

struct PCMFormat {
    CommonFormat commonFormat = CommonFormat::float32;
    double sampleRate = 44100;
    uint32_t channelCount = 1;

    bool isValid() const { return tl::AudioFormat{sampleRate, channelCount}.isValid(); }
    bool operator==(const PCMFormat&) const = default;
    static PCMFormat standard(double sampleRate, uint32_t channels) {
        return {CommonFormat::float32, sampleRate, channels};
    }
};

class PCMBuffer {
public:
    // Null when the format is not valid or the memory cannot be had.
    static std::shared_ptr<PCMBuffer> make(const PCMFormat& format, uint32_t frameCapacity);
    // Wraps a float buffer (shares nothing: the samples are copied).
    static std::shared_ptr<PCMBuffer> copyOf(const tl::AudioBuffer& buffer);

    const PCMFormat& format() const { return format_; }
    uint32_t frameCapacity() const { return capacity_; }
    uint32_t frameLength() const { return length_; }
    void setFrameLength(uint32_t frames);  // clamped to the capacity

    // One plane per channel for float buffers; null for integer buffers.
    float* const* floatChannelData();
    const float* const* floatChannelData() const;
    // Interleaved samples of integer buffers; null for float buffers.
    int16_t* int16Data() { return int16_.empty() ? nullptr : int16_.data(); }
    const int16_t* int16Data() const { return int16_.empty() ? nullptr : int16_.data(); }

    // The float planes themselves (float buffers only), for the audio layer's converter.
    tl::AudioBuffer* floatBuffer() { return float_.get(); }
    const tl::AudioBuffer* floatBuffer() const { return float_.get(); }

private:
    PCMBuffer(const PCMFormat& format, uint32_t frameCapacity);

    PCMFormat format_;
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    std::unique_ptr<tl::AudioBuffer> float_;
    std::vector<int16_t> int16_;
};

using PCMBufferRef = std::shared_ptr<PCMBuffer>;

}  // namespace px
