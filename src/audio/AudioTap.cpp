#include "audio/AudioTap.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "audio/ChannelMapping.h"
#include "platform/Log.h"

namespace tl {

namespace {

constexpr uint32_t kScratchFrames = 4096;

uint32_t ringFramesFor(uint32_t bufferSize, double rate) {
    // Room for a stalled worker: eight buffers, and at least half a second.
    const auto halfSecond = static_cast<uint32_t>(std::max(rate, 8000.0) / 2);
    return std::max({bufferSize * 8, halfSecond, kScratchFrames * 2});
}

}  // namespace

std::shared_ptr<AudioTap> AudioTap::make(uint32_t bus, uint32_t bufferSize, uint32_t channels, double rate,
                                         AudioTapBlock block) {
    bufferSize = std::max<uint32_t>(bufferSize, 1);
    std::shared_ptr<AudioTap> tap(
        new AudioTap(bus, bufferSize, channels, ringFramesFor(bufferSize, rate), std::move(block)));
    // The worker keeps the tap alive until it has finished; close() tells it to finish.
    tap->worker_ = std::thread([tap] { tap->run(); });
    tap->workerId_ = tap->worker_.get_id();
    return tap;
}

AudioTap::AudioTap(uint32_t bus, uint32_t bufferSize, uint32_t channels, uint32_t ringFrames, AudioTapBlock block)
    : bus_(bus),
      bufferSize_(bufferSize),
      ring_(channels, ringFrames),
      marks_(1024),
      scratch_(AudioFormat{44100, channels}, kScratchFrames),
      block_(std::move(block)) {}

AudioTap::~AudioTap() {
    // Only the worker's own reference can be the last one once close() ran; it is detached then.
    if (worker_.joinable()) worker_.detach();
}

void AudioTap::write(const AudioBuffer& source, uint32_t frames, int64_t sampleTime, uint64_t hostTime, double rate,
                     bool offline) {
    if (closing_.load(std::memory_order_relaxed) || frames == 0) return;
    if (offline) {
        // No deadline offline: wait for the worker to make room, but never forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ring_.writable() < frames && !closing_.load(std::memory_order_relaxed) &&
               std::chrono::steady_clock::now() < deadline) {
            wake_.notify();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    if (ring_.writable() < frames) {
        dropped_.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    // A full mark queue only loses the stamp; the worker counts on from the previous one.
    marks_.push(Mark{ring_.written(), sampleTime, hostTime, rate});
    const uint32_t channels = ring_.channelCount();
    if (source.channelCount() == channels) {
        ring_.write(source.channels(), channels, frames);
    } else {
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, kScratchFrames);
            const float* planes[AudioFormat::kMaxChannels];
            for (uint32_t c = 0; c < source.channelCount(); ++c) planes[c] = source.channel(c) + done;
            mapChannels(planes, source.channelCount(), scratch_.channels(), channels, n);
            ring_.write(scratch_.channels(), channels, n);
            done += n;
        }
    }
    wake_.notify();
}

void AudioTap::close() {
    closing_.store(true, std::memory_order_release);
    wake_.notify();
    if (!worker_.joinable()) return;
    if (std::this_thread::get_id() == workerId_) {
        // Called from inside the block: the worker releases the block after it returns.
        worker_.detach();
        return;
    }
    worker_.join();
}

void AudioTap::run() {
    while (!closing_.load(std::memory_order_acquire)) {
        wake_.waitFor(std::chrono::milliseconds(50));
        while (!closing_.load(std::memory_order_acquire) && deliverOne()) {
        }
    }
    block_ = nullptr;
}

bool AudioTap::deliverOne() {
    if (ring_.readable() < bufferSize_) return false;
    const uint64_t first = ring_.read();
    // The time of the buffer's first frame: from the last block mark at or before it.
    while (const Mark* next = marks_.front()) {
        if (next->frame > first) break;
        marks_.pop(current_);
        haveMark_ = true;
    }
    AudioTime when;
    const double rate = haveMark_ && current_.rate > 0 ? current_.rate : 44100;
    if (haveMark_) {
        const auto offset = static_cast<int64_t>(first - current_.frame);
        when.sampleTime = current_.sampleTime + offset;
        when.sampleRate = rate;
        when.hostTime = current_.hostTime + static_cast<uint64_t>(static_cast<double>(offset) * 1e9 / rate);
    }
    auto buffer = std::make_shared<AudioBuffer>(AudioFormat{rate, ring_.channelCount()}, bufferSize_);
    ring_.readInto(buffer->channels(), bufferSize_);
    buffer->setFrameLength(bufferSize_);
    try {
        block_(std::move(buffer), when);
    } catch (const std::exception& error) {
        log("AudioTap", std::string("a tap block failed: ") + error.what());
    }
    return true;
}

}  // namespace tl
