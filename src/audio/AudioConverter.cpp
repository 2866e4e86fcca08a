#include "audio/AudioConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/AudioFile.h"
#include "audio/ChannelMapping.h"
#include "platform/Error.h"

namespace tl {

namespace {

bool convertible(const AudioFormat& format) {
    return std::isfinite(format.sampleRate) && format.isValid();
}

soxr_t makeResampler(double inputRate, double outputRate, uint32_t channels, unsigned long quality, std::string& error) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
    // One thread: the offline converter runs on a worker already, the streaming one on the render thread.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    soxr_t resampler = soxr_create(inputRate, outputRate, channels, &failure, &io, &q, &runtime);
    if (failure) {
        soxr_delete(resampler);
        error = failure;
        return nullptr;
    }
    return resampler;
}

}  // namespace

// ------------------------------------------------------------------------------------------------

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat& input, const AudioFormat& output) {
    if (!convertible(input) || !convertible(output)) return nullptr;
    std::unique_ptr<AudioConverter> converter(new AudioConverter(input, output));
    if (input.sampleRate != output.sampleRate) {
        std::string error;
        converter->resampler_ = makeResampler(input.sampleRate, output.sampleRate, converter->workChannels_, SOXR_VHQ, error);
        if (!converter->resampler_) return nullptr;
    }
    return converter;
}

AudioConverter::AudioConverter(const AudioFormat& input, const AudioFormat& output)
    : input_(input), output_(output), workChannels_(std::min(input.channelCount, output.channelCount)),
      staged_(workChannels_) {}

AudioConverter::~AudioConverter() { soxr_delete(resampler_); }

void AudioConverter::reset() {
    if (resampler_) soxr_clear(resampler_);
    for (auto& plane : staged_) plane.clear();
    stagedOffset_ = 0;
    inputEnded_ = finished_ = false;
}

void AudioConverter::stage(const AudioBuffer& buffer) {
    const uint32_t frames = buffer.frameLength();
    if (stagedOffset_ > 0) {
        for (auto& plane : staged_) plane.erase(plane.begin(), plane.begin() + static_cast<ptrdiff_t>(stagedOffset_));
        stagedOffset_ = 0;
    }
    const size_t start = staged_[0].size();
    std::vector<float*> planes(workChannels_);
    for (uint32_t c = 0; c < workChannels_; ++c) {
        staged_[c].resize(start + frames);
        planes[c] = staged_[c].data() + start;
    }
    // Down-mixing happens before the rate change, so fewer channels are resampled.
    mapChannels(buffer.channels(), input_.channelCount, planes.data(), workChannels_, frames);
}

ConverterOutputStatus AudioConverter::convert(AudioBuffer& output, std::string& error, const ConverterInputBlock& input) {
    output.setFrameLength(0);
    if (output.format() != output_) {
        error = "the output buffer holds " + describe(output.format()) + ", not " + describe(output_);
        return ConverterOutputStatus::error;
    }
    const uint32_t capacity = output.frameCapacity();
    uint32_t produced = 0;
    std::vector<float*> outPlanes(workChannels_);
    std::vector<const float*> inPlanes(workChannels_);
    const auto finishBlock = [&](ConverterOutputStatus status) {
        // Up-mixing happens after the rate change, in place: every output channel reads the
        // channel of the same number or channel 0.
        if (output_.channelCount > workChannels_)
            mapChannels(output.channels(), workChannels_, output.channels(), output_.channelCount, produced);
        output.setFrameLength(produced);
        return status;
    };

    while (produced < capacity && !finished_) {
        const size_t staged = staged_[0].size() - stagedOffset_;
        for (uint32_t c = 0; c < workChannels_; ++c) {
            outPlanes[c] = output.channel(c) + produced;
            inPlanes[c] = staged_[c].data() + stagedOffset_;
        }
        if (resampler_) {
            size_t consumed = 0, made = 0;
            soxr_error_t failure = nullptr;
            if (staged > 0 || !inputEnded_) {
                failure = soxr_process(resampler_, inPlanes.data(), staged, &consumed, outPlanes.data(), capacity - produced, &made);
            } else {
                failure = soxr_process(resampler_, nullptr, 0, nullptr, outPlanes.data(), capacity - produced, &made);  // flush
                if (!failure && made == 0) finished_ = true;
            }
            if (failure) {
                error = std::string("the sample-rate converter failed: ") + failure;
                return finishBlock(ConverterOutputStatus::error);
            }
            stagedOffset_ += consumed;
            produced += static_cast<uint32_t>(made);
            if (made > 0 || consumed > 0 || inputEnded_) continue;
        } else if (staged > 0) {
            const auto count = static_cast<uint32_t>(std::min<size_t>(staged, capacity - produced));
            for (uint32_t c = 0; c < workChannels_; ++c) std::memcpy(outPlanes[c], inPlanes[c], count * sizeof(float));
            stagedOffset_ += count;
            produced += count;
            continue;
        } else if (inputEnded_) {
            finished_ = true;
            break;
        }

        // Everything staged is converted: ask for more.
        const double wanted = std::ceil((capacity - produced) * input_.sampleRate / output_.sampleRate);
        ConverterInputStatus status = ConverterInputStatus::haveData;
        const AudioBuffer* buffer = input(static_cast<uint32_t>(std::clamp(wanted, 1.0, 65536.0)), status);
        if (buffer && status != ConverterInputStatus::noDataNow && buffer->frameLength() > 0) {
            if (buffer->format() != input_) {
                error = "the input buffer holds " + describe(buffer->format()) + ", not " + describe(input_);
                return finishBlock(ConverterOutputStatus::error);
            }
            stage(*buffer);
        }
        if (status == ConverterInputStatus::endOfStream) {
            inputEnded_ = true;
        } else if (status == ConverterInputStatus::noDataNow || !buffer || buffer->frameLength() == 0) {
            return finishBlock(ConverterOutputStatus::inputRanDry);
        }
    }
    return finishBlock(finished_ ? ConverterOutputStatus::endOfStream : ConverterOutputStatus::haveData);
}

// ------------------------------------------------------------------------------------------------

StreamingConverter::StreamingConverter() = default;

StreamingConverter::~StreamingConverter() { soxr_delete(resampler_); }

void StreamingConverter::prepare(const AudioFormat& input, const AudioFormat& output, uint32_t maxFrames) {
    if (!convertible(input) || !convertible(output) || maxFrames == 0)
        throw Error("no converter from " + describe(input) + " to " + describe(output));
    input_ = input;
    output_ = output;
    maxFrames_ = maxFrames;
    workChannels_ = std::min(input.channelCount, output.channelCount);
    // Enough input for one quantum of output at a time (plus a little for the rounding).
    pullFrames_ = input.sampleRate == output.sampleRate
                      ? maxFrames
                      : static_cast<uint32_t>(std::ceil(maxFrames * input.sampleRate / output.sampleRate)) + 16;
    pulled_.assign(input.channelCount, std::vector<float>(pullFrames_));
    pulledPlanes_.resize(input.channelCount);
    for (uint32_t c = 0; c < input.channelCount; ++c) pulledPlanes_[c] = pulled_[c].data();
    fifo_.assign(workChannels_, std::vector<float>(size_t(pullFrames_) * 2));
    fifoPlanes_.resize(workChannels_);
    fifoReadPlanes_.resize(workChannels_);
    made_.assign(workChannels_, std::vector<float>(size_t(maxFrames) * 2));
    madePlanes_.resize(workChannels_);
    reset();
}

// libsoxr grows a queue only when a write does not fit and less than 16 KiB of it has been read;
// with small blocks that can still happen many seconds into a stream. One large block of silence
// first makes every queue far larger than small blocks ever fill, so the render thread never meets
// a growing queue. The silence is then what precedes the signal: the latency.
void StreamingConverter::warmUp() {
    const size_t burst = std::max<size_t>(65536, size_t(pullFrames_) * 8);
    const double ratio = output_.sampleRate / input_.sampleRate;
    const size_t room = static_cast<size_t>(std::ceil(burst * ratio)) + 1024;
    std::vector<std::vector<float>> silence(workChannels_, std::vector<float>(burst, 0.0f));
    std::vector<std::vector<float>> out(workChannels_, std::vector<float>(room));
    std::vector<const float*> in(workChannels_);
    std::vector<float*> outPlanes(workChannels_);
    for (uint32_t c = 0; c < workChannels_; ++c) {
        in[c] = silence[c].data();
        outPlanes[c] = out[c].data();
    }
    size_t consumed = 0, made = 0;
    if (soxr_process(resampler_, in.data(), burst, &consumed, outPlanes.data(), room, &made))
        throw Error("no converter from " + describe(input_) + " to " + describe(output_));
    latency_ = double(consumed) * ratio - double(made);
}

void StreamingConverter::reset() {
    soxr_delete(resampler_);
    resampler_ = nullptr;
    fifoStart_ = fifoEnd_ = madeStart_ = madeEnd_ = 0;
    latency_ = 0;
    if (input_.sampleRate == output_.sampleRate) return;
    std::string error;
    resampler_ = makeResampler(input_.sampleRate, output_.sampleRate, workChannels_, SOXR_HQ, error);
    if (!resampler_) throw Error("no converter from " + describe(input_) + " to " + describe(output_) + ": " + error);
    warmUp();
}

void StreamingConverter::pullInput(AudioInputPull& input) {
    input.pull(pulledPlanes_.data(), input_.channelCount, pullFrames_);
    if (fifoStart_ > 0) {
        for (auto& plane : fifo_) std::memmove(plane.data(), plane.data() + fifoStart_, (fifoEnd_ - fifoStart_) * sizeof(float));
        fifoEnd_ -= fifoStart_;
        fifoStart_ = 0;
    }
    for (uint32_t c = 0; c < workChannels_; ++c) fifoPlanes_[c] = fifo_[c].data() + fifoEnd_;
    mapChannels(pulledPlanes_.data(), input_.channelCount, fifoPlanes_.data(), workChannels_, pullFrames_);
    fifoEnd_ += pullFrames_;
}

bool StreamingConverter::makeQuantum(AudioInputPull& input) {
    if (madeStart_ > 0) {
        for (auto& plane : made_) std::memmove(plane.data(), plane.data() + madeStart_, (madeEnd_ - madeStart_) * sizeof(float));
        madeEnd_ -= madeStart_;
        madeStart_ = 0;
    }
    size_t made = 0;
    while (made < maxFrames_) {
        for (uint32_t c = 0; c < workChannels_; ++c) {
            fifoReadPlanes_[c] = fifo_[c].data() + fifoStart_;
            madePlanes_[c] = made_[c].data() + madeEnd_ + made;
        }
        size_t consumed = 0, count = 0;
        if (soxr_process(resampler_, fifoReadPlanes_.data(), fifoEnd_ - fifoStart_, &consumed, madePlanes_.data(),
                         maxFrames_ - made, &count))
            return false;
        fifoStart_ += consumed;
        made += count;
        if (count == 0 && fifoStart_ == fifoEnd_) pullInput(input);
    }
    madeEnd_ += made;
    return true;
}

void StreamingConverter::process(float* const* output, uint32_t frames, AudioInputPull& input) {
    frames = std::min(frames, maxFrames_);
    if (!resampler_) {
        input.pull(pulledPlanes_.data(), input_.channelCount, frames);
        mapChannels(pulledPlanes_.data(), input_.channelCount, output, output_.channelCount, frames);
        return;
    }
    if (madeEnd_ - madeStart_ < frames && !makeQuantum(input)) {
        // A resampler failure leaves the block silent rather than stopping the render.
        for (uint32_t c = 0; c < output_.channelCount; ++c) std::memset(output[c], 0, frames * sizeof(float));
        return;
    }
    for (uint32_t c = 0; c < workChannels_; ++c) std::memcpy(output[c], made_[c].data() + madeStart_, frames * sizeof(float));
    madeStart_ += frames;
    // Up-mixing in place: every output channel reads the channel of its own number or channel 0.
    if (output_.channelCount > workChannels_) mapChannels(output, workChannels_, output, output_.channelCount, frames);
}

ConverterInputBlock fileInputBlock(AudioFile& file, AudioBuffer& chunk, int64_t frames, bool endAtReadError) {
    auto remaining = std::make_shared<int64_t>(frames);
    return [&file, &chunk, remaining, endAtReadError](uint32_t, ConverterInputStatus& state) -> const AudioBuffer* {
        uint32_t got = 0;
        if (*remaining > 0) {
            try {
                got = file.read(chunk, static_cast<uint32_t>(std::min<int64_t>(*remaining, chunk.frameCapacity())));
            } catch (const Error&) {
                if (!endAtReadError) throw;
            }
        }
        if (got == 0) {
            *remaining = 0;
            state = ConverterInputStatus::endOfStream;
            return nullptr;
        }
        *remaining -= got;
        state = ConverterInputStatus::haveData;
        return &chunk;
    };
}

}  // namespace tl
