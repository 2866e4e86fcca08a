#include "px/AudioBufferConverter.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioConverter.h"

namespace px {

namespace {

// Float planes of any PCM buffer: the buffer's own for float buffers, a converted copy for
// 16-bit ones.
const tl::AudioBuffer* floatPlanes(const PCMBuffer& buffer, std::unique_ptr<tl::AudioBuffer>& holder) {
    if (buffer.floatBuffer()) return buffer.floatBuffer();
    const uint32_t channels = buffer.format().channelCount;
    holder = std::make_unique<tl::AudioBuffer>(tl::AudioFormat{buffer.format().sampleRate, channels}, buffer.frameLength());
    const int16_t* data = buffer.int16Data();
    for (uint32_t c = 0; c < channels; ++c) {
        float* plane = holder->channel(c);
        for (uint32_t i = 0; i < buffer.frameLength(); ++i)
            plane[i] = static_cast<float>(data[static_cast<size_t>(i) * channels + c]) / 32768.0f;
    }
    holder->setFrameLength(buffer.frameLength());
    return holder.get();
}

void storeInt16(const tl::AudioBuffer& from, PCMBuffer& into) {
    const uint32_t channels = into.format().channelCount;
    int16_t* data = into.int16Data();
    for (uint32_t c = 0; c < channels; ++c) {
        const float* plane = from.channel(c);
        for (uint32_t i = 0; i < from.frameLength(); ++i) {
            const float scaled = std::round(plane[i] * 32768.0f);
            data[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
        }
    }
    into.setFrameLength(from.frameLength());
}

}  // namespace

AudioBufferConverter::AudioBufferConverter() = default;
AudioBufferConverter::~AudioBufferConverter() = default;

PCMBufferRef AudioBufferConverter::convert(const PCMBuffer& source, const PCMFormat& outputFormat,
                                           uint32_t outputFrameCapacity, std::string* error) const {
    auto output = PCMBuffer::make(outputFormat, outputFrameCapacity);
    if (!output) return nullptr;
    const tl::AudioFormat target{outputFormat.sampleRate, outputFormat.channelCount};
    auto converter = tl::AudioConverter::make(tl::AudioFormat{source.format().sampleRate, source.format().channelCount}, target);
    if (!converter) return nullptr;

    std::unique_ptr<tl::AudioBuffer> sourceHolder;
    const tl::AudioBuffer* input = floatPlanes(source, sourceHolder);
    std::unique_ptr<tl::AudioBuffer> floatOutput;
    tl::AudioBuffer* into = output->floatBuffer();
    if (!into) {
        floatOutput = std::make_unique<tl::AudioBuffer>(target, outputFrameCapacity);
        into = floatOutput.get();
    }

    // The source is handed over once and then the stream ends, so the resampler's tail is
    // flushed from the real end of the sound rather than from a second copy of its start.
    bool handedOver = false;
    std::string message;
    const auto status = converter->convert(*into, message, [&](uint32_t, tl::ConverterInputStatus& inputStatus) {
        if (handedOver) {
            inputStatus = tl::ConverterInputStatus::endOfStream;
            return static_cast<const tl::AudioBuffer*>(nullptr);
        }
        handedOver = true;
        inputStatus = tl::ConverterInputStatus::haveData;
        return input;
    });
    if (status == tl::ConverterOutputStatus::error) {
        if (error) *error = message;
        return nullptr;
    }
    if (floatOutput) storeInt16(*floatOutput, *output);
    else output->setFrameLength(into->frameLength());
    return output;
}

}  // namespace px
