#pragma once
// Joins the buffer-size setting to the one output stream: the "default output device" and every
// engine's "output unit" are the stream, whose block size is what an engine really gets.
#include "audio/OutputHub.h"
#include "foundation/OutputBufferFrames.h"

namespace tl {

// The stream's block size as a buffer-size target.
class OutputHubBufferTarget final : public OutputBufferTarget {
public:
    explicit OutputHubBufferTarget(OutputHub& hub) : hub_(hub) {}
    std::optional<uint32_t> bufferFrames() override { return hub_.bufferFrames(); }
    // 0 when the stream took the size asked, otherwise a nonzero status (the size in use differs).
    int32_t setBufferFrames(uint32_t frames) override { return hub_.setBufferFrames(frames) == frames ? 0 : -1; }

private:
    OutputHub& hub_;
};

// The target for the shared stream.
OutputBufferTarget& sharedOutputBufferTarget();

// Makes the launch step apply the buffer size to the shared stream. Call once before launch.
void installOutputBufferTargets();

}  // namespace tl
