#pragma once
// One tap on one output bus of a node. The render thread writes each rendered block into a ring
// made beforehand (with the time of its first frame); the tap's own worker thread cuts the ring
// into buffers of the requested size, in order, and calls the block with each. The worker is the
// tap's serial queue: blocks never overlap and never run on the render thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "audio/AudioBuffer.h"
#include "audio/AudioNode.h"
#include "audio/LockFreeQueue.h"

namespace tl {

class AudioTap : public std::enable_shared_from_this<AudioTap> {
public:
    // Made off the render thread. channels: the delivered channel count; rate: the bus's rate now.
    static std::shared_ptr<AudioTap> make(uint32_t bus, uint32_t bufferSize, uint32_t channels, double rate,
                                          AudioTapBlock block);
    ~AudioTap();

    uint32_t bus() const { return bus_; }
    uint32_t bufferSize() const { return bufferSize_; }
    uint32_t channelCount() const { return ring_.channelCount(); }

    // Render thread: hands frames [0, frames) of `source` to the worker. A live render drops what
    // does not fit (the worker fell behind by more than the ring holds); an offline render waits
    // for room, since it has no deadline.
    void write(const AudioBuffer& source, uint32_t frames, int64_t sampleTime, uint64_t hostTime, double rate,
               bool offline);

    // Ends the tap: no block starts after this returns; a running block is waited for (unless it
    // is the caller) and the block is released.
    void close();

    uint64_t droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }

private:
    AudioTap(uint32_t bus, uint32_t bufferSize, uint32_t channels, uint32_t ringFrames, AudioTapBlock block);
    void run();
    bool deliverOne();

    struct Mark {
        uint64_t frame = 0;  // ring position of the first frame of a written block
        int64_t sampleTime = 0;
        uint64_t hostTime = 0;
        double rate = 0;
    };

    uint32_t bus_;
    uint32_t bufferSize_;
    SpscSampleRing ring_;
    SpscQueue<Mark> marks_;
    Mark current_;               // worker side: the mark in force
    bool haveMark_ = false;
    AudioBuffer scratch_;        // render side: channel mapping of a block before it enters the ring
    WakeSignal wake_;
    std::thread worker_;
    std::thread::id workerId_;
    std::atomic<bool> closing_{false};
    std::atomic<uint64_t> dropped_{0};
    AudioTapBlock block_;
};

}  // namespace tl
