#pragma once
// The process's live input (InputCapture) over the output hub's device system: one capture stream
// on the chosen input device (or the system's default input), opened with the first sink and
// closed with the last, its blocks fanned out to every sink on the capture thread. It follows the
// default input and the device list as the hub settles device events. The hub owns it and shares
// its lock, so device moves of the output and the input never cross.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/devices/PublishedFormat.h"
#include "audio/InputCapture.h"
#include "audio/OutputHub.h"
#include "audio/devices/AudioDevices.h"
#include "audio/devices/CaptureStream.h"
#include "audio/devices/RealtimeList.h"

namespace tl {

class DeviceOutputHub;

class DeviceInputCapture final : public InputCapture, private CaptureSink {
public:
    DeviceInputCapture(DeviceOutputHub& hub, std::recursive_mutex& control);
    ~DeviceInputCapture() override;

    AudioFormat format() const override;
    double presentationLatency() const override;
    bool addSink(InputCaptureSink* sink) override;
    void removeSink(InputCaptureSink* sink) override;
    bool setDevice(uint32_t deviceId) override;
    uint32_t device() const override;

    // For the hub, under its lock: the stream closes before the device system reads its devices
    // again, and afterwards moves where the change leads (telling the sinks of a new format).
    void closeForRefresh();
    void settle(const DeviceChange& change);

private:
    void captureInput(const float* const* channels, uint32_t channelCount, uint32_t frames,
                      uint64_t hostTime) override;

    std::optional<AudioDeviceInfo> target() const;
    bool openOn(const AudioDeviceInfo& device);
    void closeStream();
    void publish(const AudioFormat& format, double latency);
    void tellSinks(const AudioFormat& format);

    DeviceOutputHub& hub_;
    std::recursive_mutex& control_;
    RealtimeList<InputCaptureSink> live_;     // what the capture thread feeds
    std::vector<InputCaptureSink*> sinks_;
    std::unique_ptr<CaptureStream> stream_;   // open and started, or none
    std::string streamUid_;                   // the device stream_ records from
    uint32_t chosen_ = 0;                     // 0: follow the system default input

    // Read without the lock: engines ask for the format while holding locks of their own.
    PublishedFormat format_{AudioFormat{0, 0}};
    std::atomic<double> latency_{0};
    std::atomic<uint32_t> chosenId_{0};
};

}  // namespace tl
