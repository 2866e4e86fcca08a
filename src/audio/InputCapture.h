#pragma once
// Live capture from the input device, shared by the input nodes of every engine. The device layer
// implements InputCapture and installs it once at start-up; until one is installed, input nodes
// have no format and render silence. A sink (an input node) receives captured frames on the
// capture thread and hands them to its render thread through a lock-free ring of its own.
#include <cstdint>

#include "audio/AudioFormat.h"

namespace tl {

class InputCaptureSink {
public:
    virtual ~InputCaptureSink() = default;
    // Capture thread: frames just captured, planar, in the capture format; hostTime is when the
    // first frame entered the device (monotonic ns). Must not block or allocate.
    virtual void captured(const float* const* channels, uint32_t channelCount, uint32_t frames, uint64_t hostTime) = 0;
    // The capture format changed (another device, another rate); called while captured() is not
    // running for this sink, never on a render thread.
    virtual void captureFormatChanged(const AudioFormat& format) = 0;
};

class InputCapture {
public:
    virtual ~InputCapture() = default;

    // The capture the process uses, or nullptr before the device layer installed one.
    static InputCapture* installed();
    // Installs the process's capture (or removes it with nullptr); the object must outlive its use.
    static void install(InputCapture* capture);

    // The format captured now: the device's rate and channel count; rate 0 or no channels when
    // there is no usable input.
    virtual AudioFormat format() const = 0;
    // Seconds between sound reaching the device and its frames reaching the sinks.
    virtual double presentationLatency() const = 0;

    // Starts feeding a sink (the device opens with the first one); false when the input would not
    // open. Never on a render thread.
    virtual bool addSink(InputCaptureSink* sink) = 0;
    // Stops feeding the sink; returns once captured() no longer runs for it.
    virtual void removeSink(InputCaptureSink* sink) = 0;

    // The input device captures come from (its id in the device list; 0 = follow the system's
    // default input); false when there is no such input device. Sinks hear of a new format.
    virtual bool setDevice(uint32_t deviceId) = 0;
    virtual uint32_t device() const = 0;
};

}  // namespace tl
