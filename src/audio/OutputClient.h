#pragma once
// What the process-wide output stream pulls from: every running live engine is one client, and
// the stream mixes them into the chosen device. renderOutput runs on the device's render thread.
#include <cstdint>

#include "audio/AudioFormat.h"

namespace tl {

struct OutputRenderTime {
    int64_t streamFrame = 0;   // frames the stream has rendered before this block
    uint64_t hostTime = 0;     // monotonic nanoseconds at which the block's first frame is heard
};

class OutputClient {
public:
    virtual ~OutputClient() = default;
    // Adds `frames` frames of the client's output to `channels` (planar, the stream's format;
    // the stream cleared them before the first client). Render thread: no allocation, no locks.
    virtual void renderOutput(float* const* channels, uint32_t channelCount, uint32_t frames,
                              const OutputRenderTime& time) = 0;
    // The stream's format changed (another device, another rate); called off the render thread
    // while the client is not being rendered.
    virtual void outputFormatChanged(const AudioFormat& format, uint32_t maxFrames) = 0;
};

}  // namespace tl
