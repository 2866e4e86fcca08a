#include "audio/conversion/ConversionPump.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tl::AudioConversion {

std::optional<uint32_t> roadCapacity(double streamRate, double outputRate) {
    if (!(streamRate > 0) || !(outputRate > 0) || !std::isfinite(streamRate) || !std::isfinite(outputRate)) return std::nullopt;
    const double frames = std::floor(std::max(1.0, outputRate / streamRate) * SourceStream::chunk) + 4096;
    if (frames > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(frames);
}

ConversionPump::ConversionPump(SourceStream& stream, double outputRate, uint32_t capacity)
    : stream_(stream), outputRate_(outputRate), passThrough_(stream.format().sampleRate == outputRate),
      empty_(AudioFormat{outputRate, stream.format().channelCount}, 1) {
    empty_.setFrameLength(0);
    if (passThrough_) return;
    converter_ = AudioConverter::make(stream.format(), outputFormat());
    if (converter_) output_ = std::make_unique<AudioBuffer>(outputFormat(), capacity);
}

AudioBuffer& ConversionPump::next(bool& finished) {
    finished = false;
    if (passThrough_) {
        AudioBuffer* block = stream_.nextBuffer();
        if (stream_.readError()) std::rethrow_exception(stream_.readError());
        if (block) return *block;
        finished = true;
        return empty_;
    }
    std::string error;
    const auto status = converter_->convert(*output_, error, [this](uint32_t, ConverterInputStatus& status) -> const AudioBuffer* {
        const AudioBuffer* block = stream_.nextBuffer();
        status = block ? ConverterInputStatus::haveData : ConverterInputStatus::endOfStream;
        return block;
    });
    if (stream_.readError()) std::rethrow_exception(stream_.readError());
    if (status == ConverterOutputStatus::error) throw Failure(error.empty() ? "conversion failed" : error);
    if (status == ConverterOutputStatus::endOfStream) finished = true;
    else if (status == ConverterOutputStatus::inputRanDry) finished = stream_.atEnd() && output_->frameLength() == 0;
    return *output_;
}

float Dither::next() {
    // xorshift64*: plenty for noise, and a handful of instructions per sample.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const uint64_t bits = state_ * 0x2545F4914F6CDD1Dull;
    // Two uniform values from one draw; their difference is triangular over (-1, 1).
    const float a = static_cast<float>(bits >> 40) * (1.0f / 16777216.0f);
    const float b = static_cast<float>((bits >> 16) & 0xFFFFFF) * (1.0f / 16777216.0f);
    return a - b;
}

void Dither::apply(AudioBuffer& buffer, int bits) {
    const float step = std::ldexp(1.0f, 1 - bits);
    const uint32_t frames = buffer.frameLength();
    for (uint32_t c = 0; c < buffer.channelCount(); ++c) {
        float* plane = buffer.channel(c);
        for (uint32_t i = 0; i < frames; ++i) plane[i] += next() * step;
    }
}

void Dither::toInt16(const AudioBuffer& buffer, int16_t* out, bool dither) {
    const uint32_t frames = buffer.frameLength();
    const uint32_t channels = buffer.channelCount();
    for (uint32_t c = 0; c < channels; ++c) {
        const float* plane = buffer.channel(c);
        int16_t* into = out + c;
        for (uint32_t i = 0; i < frames; ++i) {
            float value = plane[i] * 32768.0f;
            if (dither) value += next();
            value = std::clamp(value, -32768.0f, 32767.0f);
            into[size_t(i) * channels] = static_cast<int16_t>(std::lrint(value));
        }
    }
}

}  // namespace tl::AudioConversion
