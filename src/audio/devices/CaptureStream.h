#pragma once
// Recording from an input device: a capture stream opened through the output hub hands each block
// the device records, planar float with the time it reached the device, to one sink on the
// device's capture thread. The engine's input node is such a sink.
#include <cstdint>
#include <vector>

#include "audio/AudioFormat.h"

namespace tl {

class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // Capture thread: `frames` frames in the stream's format, one plane per channel; `hostTime` is
    // when the first frame reached the device (monotonic nanoseconds). No allocation, no locks.
    virtual void captureInput(const float* const* channels, uint32_t channelCount, uint32_t frames,
                              uint64_t hostTime) = 0;
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;  // stops and closes the stream
    // The device's rate and the channels recorded (at most two).
    virtual AudioFormat format() const = 0;
    // Seconds between sound reaching the device and its block reaching the sink.
    virtual double latency() const = 0;
    // Throws tl::Error with a sentence naming the device when it will not record.
    virtual void start() = 0;
    // Returns once the sink has been called for the last time.
    virtual void stop() = 0;
};

// Splits the interleaved blocks a device records into planes for the sink, in slices of at most
// the prepared size; made off the capture thread, used on it without allocating.
class CaptureDeinterleaver {
public:
    CaptureDeinterleaver(uint32_t channels, uint32_t maxFrames);
    void deliver(const float* interleaved, uint32_t frames, uint64_t hostTime, double sampleRate, CaptureSink& sink);

private:
    uint32_t channels_;
    uint32_t maxFrames_;
    std::vector<float> storage_;
    std::vector<float*> planes_;
};

}  // namespace tl
