#include "audio/devices/DeviceInputCapture.h"

#include <algorithm>

#include "audio/devices/DeviceOutputHub.h"
#include "platform/Error.h"
#include "platform/Log.h"

namespace tl {
namespace {

constexpr const char* component = "InputCapture";
constexpr AudioFormat noInput{0, 0};

// What a capture on this device records: its rate, at most two channels (as the hub opens it).
AudioFormat formatOf(const std::optional<AudioDeviceInfo>& device) {
    if (!device || device->inputChannels == 0) return noInput;
    return {device->defaultSampleRate > 0 ? device->defaultSampleRate : 48000,
            std::clamp<uint32_t>(device->inputChannels, 1, 2)};
}

}  // namespace

DeviceInputCapture::DeviceInputCapture(DeviceOutputHub& hub, std::recursive_mutex& control)
    : hub_(hub), control_(control) {
    std::lock_guard<std::recursive_mutex> guard(control_);
    publish(formatOf(target()), 0);
}

DeviceInputCapture::~DeviceInputCapture() {
    std::lock_guard<std::recursive_mutex> guard(control_);
    closeStream();
}

AudioFormat DeviceInputCapture::format() const {
    return format_.load();
}

double DeviceInputCapture::presentationLatency() const { return latency_.load(std::memory_order_acquire); }

uint32_t DeviceInputCapture::device() const { return chosenId_.load(std::memory_order_acquire); }

void DeviceInputCapture::publish(const AudioFormat& format, double latency) {
    format_.store(format);
    latency_.store(latency, std::memory_order_release);
}

void DeviceInputCapture::tellSinks(const AudioFormat& format) {
    // Only while no stream runs, so captured() is not running for any of them.
    const std::vector<InputCaptureSink*> snapshot = sinks_;
    for (InputCaptureSink* sink : snapshot)
        if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) sink->captureFormatChanged(format);
}

std::optional<AudioDeviceInfo> DeviceInputCapture::target() const {
    if (chosen_ != 0)
        for (const auto& device : hub_.inputDevices())
            if (device.id == chosen_) return device;
    return hub_.defaultInputDevice();  // also when the chosen device is unplugged, until it returns
}

bool DeviceInputCapture::openOn(const AudioDeviceInfo& device) {
    std::unique_ptr<CaptureStream> stream;
    try {
        stream = hub_.openInput(device.id, *this);
    } catch (const Error& error) {
        log(component, error.what());
        return false;
    }
    const AudioFormat opened = stream->format();
    const bool changed = opened != format();
    publish(opened, stream->latency());
    if (changed) tellSinks(opened);
    try {
        stream->start();
    } catch (const Error& error) {
        log(component, error.what());
        return false;
    }
    stream_ = std::move(stream);
    streamUid_ = device.uid;
    return true;
}

void DeviceInputCapture::closeStream() {
    if (!stream_) return;
    stream_->stop();
    stream_.reset();
    streamUid_.clear();
}

bool DeviceInputCapture::addSink(InputCaptureSink* sink) {
    if (!sink) return false;
    std::lock_guard<std::recursive_mutex> guard(control_);
    if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) return true;
    if (!stream_) {
        const auto device = target();
        if (!device) return false;
        const AudioFormat expected = format();  // what the sink prepared for
        if (!openOn(*device)) return false;
        if (format() != expected) sink->captureFormatChanged(format());
    }
    sinks_.push_back(sink);
    live_.publish(sinks_);
    return true;
}

void DeviceInputCapture::removeSink(InputCaptureSink* sink) {
    std::lock_guard<std::recursive_mutex> guard(control_);
    const auto found = std::find(sinks_.begin(), sinks_.end(), sink);
    if (found == sinks_.end()) return;
    sinks_.erase(found);
    live_.publish(sinks_);  // returns once the capture thread has let go of the sink
    if (sinks_.empty()) closeStream();
}

bool DeviceInputCapture::setDevice(uint32_t deviceId) {
    std::lock_guard<std::recursive_mutex> guard(control_);
    if (deviceId != 0) {
        const auto devices = hub_.inputDevices();
        if (std::none_of(devices.begin(), devices.end(), [&](const auto& d) { return d.id == deviceId; }))
            return false;
    }
    chosen_ = deviceId;
    chosenId_.store(deviceId, std::memory_order_release);
    settle(DeviceChange{});
    return true;
}

void DeviceInputCapture::closeForRefresh() { closeStream(); }

void DeviceInputCapture::settle(const DeviceChange&) {
    const auto device = target();
    if (stream_ && device && device->uid == streamUid_) return;  // still on the right device
    closeStream();
    if (sinks_.empty()) {
        publish(formatOf(device), 0);
        return;
    }
    if (device && openOn(*device)) return;
    // No input to record from (or it would not open): the sinks hear silence until one returns.
    if (format() != noInput) {
        publish(noInput, 0);
        tellSinks(noInput);
    }
}

void DeviceInputCapture::captureInput(const float* const* channels, uint32_t channelCount, uint32_t frames,
                                      uint64_t hostTime) {
    for (InputCaptureSink* sink : live_.beginWalk()) sink->captured(channels, channelCount, frames, hostTime);
    live_.endWalk();
}

}  // namespace tl
