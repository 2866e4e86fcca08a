#include "px/PCMBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace px {

PCMBuffer::PCMBuffer(const PCMFormat& format, uint32_t frameCapacity) : format_(format), capacity_(frameCapacity) {
    if (format.commonFormat == CommonFormat::float32) {
        float_ = std::make_unique<tl::AudioBuffer>(tl::AudioFormat{format.sampleRate, format.channelCount}, frameCapacity);
    } else {
        // One spare sample keeps the data pointer non-null for a zero-capacity buffer.
        int16_.assign(static_cast<size_t>(frameCapacity) * format.channelCount + 1, 0);
    }
}

std::shared_ptr<PCMBuffer> PCMBuffer::make(const PCMFormat& format, uint32_t frameCapacity) {
    if (!format.isValid()) return nullptr;
    try {
        return std::shared_ptr<PCMBuffer>(new PCMBuffer(format, frameCapacity));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

std::shared_ptr<PCMBuffer> PCMBuffer::copyOf(const tl::AudioBuffer& buffer) {
    auto copy = make(PCMFormat::standard(buffer.sampleRate(), buffer.channelCount()), buffer.frameLength());
    if (!copy) return nullptr;
    for (uint32_t c = 0; c < buffer.channelCount(); ++c)
        std::memcpy(copy->float_->channel(c), buffer.channel(c), sizeof(float) * buffer.frameLength());
    copy->setFrameLength(buffer.frameLength());
    return copy;
}

void PCMBuffer::setFrameLength(uint32_t frames) {
    length_ = std::min(frames, capacity_);
    if (float_) float_->setFrameLength(length_);
}

float* const* PCMBuffer::floatChannelData() { return float_ ? float_->channels() : nullptr; }
const float* const* PCMBuffer::floatChannelData() const { return float_ ? float_->channels() : nullptr; }

}  // namespace px
