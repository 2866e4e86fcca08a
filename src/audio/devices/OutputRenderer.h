#pragma once
// The render side of the output hub: the device's render thread calls render() for each block; it
// clears a planar scratch buffer, lets every client add its output and interleaves the sum into the
// device's buffer. The client list is an immutable array swapped atomically, so the render thread
// takes no lock and allocates nothing; whoever swaps it waits until the render thread has moved on
// before the old array (and a removed client) is let go.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioFormat.h"
#include "audio/OutputClient.h"
#include "audio/devices/RealtimeList.h"

namespace tl {

class OutputRenderer {
public:
    OutputRenderer();
    OutputRenderer(const OutputRenderer&) = delete;
    OutputRenderer& operator=(const OutputRenderer&) = delete;

    // Sizes the scratch for the stream's format and largest block. Only while no stream renders.
    void prepare(const AudioFormat& format, uint32_t maxFrames);
    const AudioFormat& format() const { return format_; }

    // Publishes a new client list and returns once no render uses the previous one. Never on the
    // render thread; callers serialise their calls.
    void setClients(const std::vector<OutputClient*>& clients);

    // Render thread: fills `frames` interleaved frames in the prepared channel count. `hostTime`
    // is when the block's first frame is heard (monotonic nanoseconds).
    void render(float* interleaved, uint32_t frames, uint64_t hostTime);

    // Frames rendered since the renderer was made (the clients' stream timeline).
    int64_t renderedFrames() const { return streamFrame_.load(std::memory_order_acquire); }

    // True on a thread that is inside render() right now.
    static bool isRenderThread();

private:
    AudioFormat format_;
    std::unique_ptr<AudioBuffer> scratch_;
    RealtimeList<OutputClient> clients_;
    std::atomic<int64_t> streamFrame_{0};
};

}  // namespace tl
