#pragma once
// A block of float samples, one plane per channel, with a capacity and a filled length in frames.
// A buffer handed from one thread to another is shared immutable (AudioBufferRef); a buffer that is
// being filled belongs to one thread. Allocation happens only in the constructor: the render
// thread uses buffers made beforehand and never resizes them.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioFormat.h"

namespace tl {

class AudioBuffer {
public:
    AudioBuffer(const AudioFormat& format, uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    uint32_t channelCount() const { return format_.channelCount; }
    double sampleRate() const { return format_.sampleRate; }
    uint32_t frameCapacity() const { return capacity_; }
    uint32_t frameLength() const { return length_; }
    void setFrameLength(uint32_t frames);  // clamped to the capacity

    float* channel(uint32_t index) { return planes_[index]; }
    const float* channel(uint32_t index) const { return planes_[index]; }
    float* const* channels() { return planes_.data(); }
    const float* const* channels() const { return planes_.data(); }

    // Zeroes every plane over the whole capacity (the length is left as it is).
    void clear();

    // Copies `frames` frames from `source` (starting at sourceFrame) to this buffer at destFrame;
    // channels are mapped as the engine maps them: mono to every channel, otherwise channel by
    // channel with missing channels silent.
    void copyFrom(const AudioBuffer& source, uint32_t sourceFrame, uint32_t destFrame, uint32_t frames);

    // Seconds of audio held: frameLength / sampleRate.
    double duration() const { return format_.sampleRate > 0 ? frameLength() / format_.sampleRate : 0; }

    // Peak absolute sample over the filled frames of every channel.
    float peak() const;

private:
    AudioFormat format_;
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    std::vector<float> storage_;
    std::vector<float*> planes_;
};

using AudioBufferRef = std::shared_ptr<const AudioBuffer>;

}  // namespace tl
