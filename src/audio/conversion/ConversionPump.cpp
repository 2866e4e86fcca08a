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

namespace {
constexpr size_t kSlots = 3;  // the block the road holds and two made ahead
}

ConversionPump::ConversionPump(SourceStream& stream, double outputRate, uint32_t capacity,
                               std::function<void(AudioBuffer&)> prepare)
    : stream_(stream), outputRate_(outputRate), passThrough_(stream.format().sampleRate == outputRate),
      prepare_(std::move(prepare)) {
    if (!passThrough_) {
        converter_ = AudioConverter::make(stream.format(), outputFormat());
        if (!converter_) return;
    }
    const uint32_t frames = passThrough_ ? SourceStream::chunk : capacity;
    slots_.resize(kSlots);
    for (Slot& slot : slots_) slot.buffer = std::make_unique<AudioBuffer>(outputFormat(), frames);
}

ConversionPump::~ConversionPump() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ConversionPump::fill(Slot& slot) {
    AudioBuffer& out = *slot.buffer;
    out.setFrameLength(0);
    slot.finished = false;
    slot.error = nullptr;
    try {
        if (passThrough_) {
            const AudioBuffer* block = stream_.nextBuffer();
            if (stream_.readError()) std::rethrow_exception(stream_.readError());
            if (block) {
                out.copyFrom(*block, 0, 0, block->frameLength());
                out.setFrameLength(block->frameLength());
            } else {
                slot.finished = true;
            }
        } else {
            std::string error;
            const auto status = converter_->convert(out, error, [this](uint32_t, ConverterInputStatus& status) -> const AudioBuffer* {
                const AudioBuffer* block = stream_.nextBuffer();
                status = block ? ConverterInputStatus::haveData : ConverterInputStatus::endOfStream;
                return block;
            });
            if (stream_.readError()) std::rethrow_exception(stream_.readError());
            if (status == ConverterOutputStatus::error) throw Failure(error.empty() ? "conversion failed" : error);
            if (status == ConverterOutputStatus::endOfStream) slot.finished = true;
            else if (status == ConverterOutputStatus::inputRanDry) slot.finished = stream_.atEnd() && out.frameLength() == 0;
        }
        if (prepare_ && out.frameLength() > 0) prepare_(out);
    } catch (...) {
        slot.error = std::current_exception();
        slot.finished = true;
    }
    slot.fraction = stream_.fractionRead();
}

void ConversionPump::produce() {
    size_t next = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [this] { return stopping_ || filled_ < slots_.size(); });
            if (stopping_) return;
        }
        // The slot is free: the road never holds more than the slots made and not released.
        Slot& slot = slots_[next];
        fill(slot);
        const bool last = slot.finished;
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++filled_;
        }
        changed_.notify_all();
        if (last) return;
        next = (next + 1) % slots_.size();
    }
}

AudioBuffer& ConversionPump::next(bool& finished) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!started_) {
        started_ = true;
        thread_ = std::thread([this] { produce(); });
    }
    if (holding_) {
        // The road is done with the block it held: release it to the pump.
        holding_ = false;
        --filled_;
        head_ = (head_ + 1) % slots_.size();
        changed_.notify_all();
    }
    changed_.wait(guard, [this] { return filled_ > 0; });
    Slot& slot = slots_[head_];
    holding_ = true;
    guard.unlock();
    fraction_ = slot.fraction;
    finished = slot.finished;
    if (slot.error) std::rethrow_exception(slot.error);
    return *slot.buffer;
}

bool samplesReduced(const AudioFileFormat& source, const ResolvedFormat& format, int bits) {
    const bool integerSource = source.isPCM() && !source.isFloat && source.bitsPerChannel > 0;
    const bool mixedDown = format.channels == 1 && source.channelCount > 1;
    return !integerSource || static_cast<int>(source.bitsPerChannel) > bits || source.sampleRate != format.sampleRate || mixedDown;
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
