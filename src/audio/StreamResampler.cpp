#include "audio/StreamResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "audio/AudioFormat.h"
#include "platform/Error.h"

namespace tl {

namespace {

// Silence left in the filter beyond what it holds back by itself, in input frames: room for the
// frame or so by which libsoxr's steps wander, so a pull that matches the pushes never runs short.
constexpr uint32_t kMargin = 8;

soxr_quality_spec_t qualitySpec() { return soxr_quality_spec(SOXR_LQ, 0); }

// The most output frames libsoxr keeps back from what its input would allow, when it is fed a
// block's worth of frames at a time: a property of the two rates, measured once per pair.
double largestShortfall(double inRate, double outRate) {
    static std::mutex lock;
    static std::map<std::pair<double, double>, double> known;
    std::lock_guard<std::mutex> guard(lock);
    if (auto found = known.find({inRate, outRate}); found != known.end()) return found->second;

    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = qualitySpec();
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t probe = soxr_create(inRate, outRate, 1, &error, &io, &quality, &runtime);
    double largest = 0;
    if (probe) {
        constexpr int64_t kBlock = 256;  // output frames per simulated block
        std::vector<float> in(static_cast<size_t>(std::ceil(kBlock * inRate / outRate)) + 2, 0.0f);
        std::vector<float> out(65536);
        double pushed = 0;
        double made = 0;
        for (int64_t block = 0; block < 800; ++block) {
            const auto frames = static_cast<size_t>(std::floor((block + 1) * kBlock * inRate / outRate) -
                                                    std::floor(block * kBlock * inRate / outRate));
            size_t used = 0;
            size_t count = 0;
            soxr_process(probe, in.data(), frames, &used, out.data(), out.size(), &count);
            pushed += static_cast<double>(used);
            made += static_cast<double>(count);
            if (block > 100) largest = std::max(largest, pushed * outRate / inRate - made);
        }
        soxr_delete(probe);
    }
    known[{inRate, outRate}] = largest;
    return largest;
}

}  // namespace

StreamResampler::StreamResampler(double inRate, double outRate, uint32_t channels, uint32_t maxPush, uint32_t maxPull)
    : inRate_(inRate), outRate_(outRate), channels_(channels), maxPush_(std::max<uint32_t>(maxPush, 1)),
      maxPull_(std::max<uint32_t>(maxPull, 1)) {
    const double ratio = inRate_ / outRate_;
    cushion_ = static_cast<uint32_t>(std::ceil((largestShortfall(inRate_, outRate_) + 2) * ratio)) + kMargin;
    capacity_ = 2 * maxPush_ + static_cast<uint32_t>(std::ceil(maxPull_ * ratio)) + cushion_ + kMargin;
    fifo_.assign(channels_, std::vector<float>(capacity_, 0.0f));
    readPlanes_.resize(channels_);
    writePlanes_.resize(channels_);
    reset();
}

StreamResampler::~StreamResampler() { soxr_delete(resampler_); }

void StreamResampler::reset() {
    soxr_delete(resampler_);
    resampler_ = nullptr;
    start_ = end_ = 0;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = qualitySpec();
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    resampler_ = soxr_create(inRate_, outRate_, channels_, &error, &io, &quality, &runtime);
    if (!resampler_)
        throw Error("The engine cannot convert " + std::to_string(inRate_) + " Hz to " + std::to_string(outRate_) +
                    " Hz: " + (error ? error : "no resampler"));
    warmUp();
}

void StreamResampler::warmUp() {
    const uint32_t burst = maxPush_ * 2 + 8192;
    const double ratio = outRate_ / inRate_;
    const auto room = static_cast<size_t>(std::ceil(burst * ratio)) + 4096;
    // One stretch of silence and one place for what comes out, kept per thread: a graph of many
    // resampled lanes warms all of them up in a row.
    thread_local std::vector<float> zeros;
    thread_local std::vector<float> sink;
    if (zeros.size() < burst) zeros.assign(burst, 0.0f);
    if (sink.size() < room * channels_) sink.resize(room * channels_);
    std::vector<const float*> in(channels_);
    std::vector<float*> outPlanes(channels_);
    for (uint32_t c = 0; c < channels_; ++c) outPlanes[c] = sink.data() + c * room;
    size_t consumed = 0;
    size_t made = 0;
    while (consumed < burst) {
        size_t used = 0;
        size_t count = 0;
        for (uint32_t c = 0; c < channels_; ++c) in[c] = zeros.data() + consumed;
        soxr_process(resampler_, in.data(), burst - consumed, &used, outPlanes.data(), room, &count);
        consumed += used;
        made += count;
        if (used == 0 && count == 0) break;
    }
    // Take what the filter will still give, so that what it holds is exactly its own delay.
    while (true) {
        size_t used = 0;
        size_t count = 0;
        for (uint32_t c = 0; c < channels_; ++c) in[c] = zeros.data();
        soxr_process(resampler_, in.data(), 0, &used, outPlanes.data(), room, &count);
        made += count;
        if (count == 0) break;
    }
    // The cushion: silence waiting in the FIFO ahead of the first frames of the stream.
    for (auto& plane : fifo_) std::fill(plane.begin(), plane.begin() + cushion_, 0.0f);
    start_ = 0;
    end_ = cushion_;
    latency_ = static_cast<double>(consumed + cushion_) * ratio - static_cast<double>(made);
}

void StreamResampler::push(const float* const* in, uint32_t frames) {
    frames = std::min(frames, capacity_);
    if (end_ + frames > capacity_) {
        // Move what waits to the front; if it still does not fit, the oldest input goes.
        const uint32_t waiting = end_ - start_;
        const uint32_t keep = std::min(waiting, capacity_ - frames);
        const uint32_t from = end_ - keep;
        for (auto& plane : fifo_) std::memmove(plane.data(), plane.data() + from, sizeof(float) * keep);
        start_ = 0;
        end_ = keep;
    }
    for (uint32_t c = 0; c < channels_; ++c) std::memcpy(fifo_[c].data() + end_, in[c], sizeof(float) * frames);
    end_ += frames;
}

uint32_t StreamResampler::produce(float* const* out, uint32_t made, uint32_t frames) {
    while (made < frames) {
        for (uint32_t c = 0; c < channels_; ++c) {
            readPlanes_[c] = fifo_[c].data() + start_;
            writePlanes_[c] = out[c] + made;
        }
        size_t used = 0;
        size_t count = 0;
        if (soxr_process(resampler_, readPlanes_.data(), end_ - start_, &used, writePlanes_.data(), frames - made,
                         &count))
            break;
        start_ += static_cast<uint32_t>(used);
        made += static_cast<uint32_t>(count);
        if (used == 0 && count == 0) break;
    }
    if (start_ == end_) start_ = end_ = 0;
    return made;
}

uint32_t StreamResampler::inputFor(uint32_t outFrames) const {
    const auto frames = static_cast<uint32_t>(std::ceil(outFrames * inRate_ / outRate_)) + 8;
    return std::min(frames, maxPush_);
}

void StreamResampler::silence(float* const* out, uint32_t from, uint32_t frames) const {
    if (from >= frames) return;
    for (uint32_t c = 0; c < channels_; ++c) std::memset(out[c] + from, 0, sizeof(float) * (frames - from));
}

void StreamResampler::pull(float* const* out, uint32_t frames) {
    silence(out, produce(out, 0, frames), frames);
}

}  // namespace tl
