#include "audio/AudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/NumberText.h"

namespace tl {

std::string describe(const AudioFormat& format) {
    return shortestNumberText(format.sampleRate) + " Hz, " + std::to_string(format.channelCount) + " ch";
}

AudioBuffer::AudioBuffer(const AudioFormat& format, uint32_t frameCapacity)
    : format_(format), capacity_(frameCapacity) {
    // Planes start on 64-byte boundaries so the compiler's vector loops stay aligned.
    const size_t stride = (static_cast<size_t>(frameCapacity) + 15) & ~size_t(15);
    storage_.assign(stride * format.channelCount + 16, 0.0f);
    float* base = storage_.data();
    const auto misalignment = reinterpret_cast<uintptr_t>(base) % 64;
    if (misalignment) base += (64 - misalignment) / sizeof(float);
    planes_.resize(format.channelCount);
    for (uint32_t c = 0; c < format.channelCount; ++c) planes_[c] = base + stride * c;
}

void AudioBuffer::setFrameLength(uint32_t frames) { length_ = std::min(frames, capacity_); }

void AudioBuffer::clear() {
    for (float* plane : planes_) std::memset(plane, 0, sizeof(float) * capacity_);
}

void AudioBuffer::copyFrom(const AudioBuffer& source, uint32_t sourceFrame, uint32_t destFrame, uint32_t frames) {
    if (sourceFrame >= source.capacity_ || destFrame >= capacity_) return;
    frames = std::min({frames, source.capacity_ - sourceFrame, capacity_ - destFrame});
    for (uint32_t c = 0; c < channelCount(); ++c) {
        float* dest = planes_[c] + destFrame;
        if (source.channelCount() == 1) {
            std::memcpy(dest, source.planes_[0] + sourceFrame, sizeof(float) * frames);
        } else if (c < source.channelCount()) {
            std::memcpy(dest, source.planes_[c] + sourceFrame, sizeof(float) * frames);
        } else {
            std::memset(dest, 0, sizeof(float) * frames);
        }
    }
}

float AudioBuffer::peak() const {
    float peak = 0;
    for (uint32_t c = 0; c < channelCount(); ++c) {
        const float* plane = planes_[c];
        for (uint32_t i = 0; i < length_; ++i) peak = std::max(peak, std::fabs(plane[i]));
    }
    return peak;
}

}  // namespace tl
