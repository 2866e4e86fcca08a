#pragma once
// A stream format that one control thread publishes and any thread, the render thread included,
// reads whole without a lock: a sequence count brackets each write (odd while one is under way)
// and a reader tries again when the count moved under it.
#include <atomic>
#include <cstdint>

#include "audio/AudioFormat.h"

namespace tl {

class PublishedFormat {
public:
    explicit PublishedFormat(AudioFormat initial)
        : sampleRate_(initial.sampleRate), channelCount_(initial.channelCount) {}

    AudioFormat load() const {
        for (;;) {
            const uint64_t before = sequence_.load(std::memory_order_acquire);
            if (before % 2 != 0) continue;
            const AudioFormat format{sampleRate_.load(std::memory_order_acquire),
                                     channelCount_.load(std::memory_order_acquire)};
            if (sequence_.load(std::memory_order_acquire) == before) return format;
        }
    }

    // One writer at a time (the owner's control lock).
    void store(const AudioFormat& format) {
        sequence_.fetch_add(1, std::memory_order_acq_rel);
        sampleRate_.store(format.sampleRate, std::memory_order_release);
        channelCount_.store(format.channelCount, std::memory_order_release);
        sequence_.fetch_add(1, std::memory_order_acq_rel);
    }

private:
    std::atomic<uint64_t> sequence_{0};
    std::atomic<double> sampleRate_;
    std::atomic<uint32_t> channelCount_;
};

}  // namespace tl
