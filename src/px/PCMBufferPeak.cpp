#include "px/PCMBufferPeak.h"

#include <algorithm>
#include <cmath>

#include "platform/Log.h"

namespace px {

namespace {
constexpr uint32_t kBlockFrames = 512;
}

std::optional<Peak> peak(const PCMBuffer& buffer) {
    const auto* channels = buffer.floatChannelData();
    const uint32_t frames = buffer.frameLength();
    if (frames == 0 || !channels) return std::nullopt;
    Peak result;
    float best = Peak::min;
    // Every block of every channel, the last partial one included.
    for (uint32_t start = 0; start < frames; start += kBlockFrames) {
        const uint32_t end = std::min(frames, start + kBlockFrames);
        for (uint32_t c = 0; c < buffer.format().channelCount; ++c) {
            float largest = Peak::min;
            for (uint32_t i = start; i < end; ++i) largest = std::max(largest, std::fabs(channels[c][i]));
            if (largest > best) {
                best = largest;
                result.framePosition = start;
                result.time = static_cast<double>(start) / buffer.format().sampleRate;
            }
        }
    }
    result.amplitude = best;
    return result;
}

double peakTime(const PCMBuffer& buffer) {
    const auto found = peak(buffer);
    return found ? found->time : 0;
}

PCMBufferRef normalize(const PCMBufferRef& buffer) {
    if (!buffer || !buffer->floatChannelData()) return buffer;
    auto copy = PCMBuffer::make(buffer->format(), buffer->frameCapacity());
    const auto found = peak(*buffer);
    if (!found) {
        tl::printLine("Tonalith: error finding peak");
        return buffer;
    }
    if (!copy) return nullptr;
    const float scale = found->amplitude > 0 ? 1.0f / found->amplitude : 1.0f;
    const auto* input = buffer->floatChannelData();
    auto* output = copy->floatChannelData();
    for (uint32_t c = 0; c < buffer->format().channelCount; ++c)
        for (uint32_t i = 0; i < buffer->frameLength(); ++i) output[c][i] = scale * input[c][i];
    copy->setFrameLength(buffer->frameLength());
    return copy;
}

}  // namespace px
