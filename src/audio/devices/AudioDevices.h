#pragma once
// What the output hub asks of a device system (PortAudio in the program, fakes in tests): the
// devices it sees, its defaults, streams opened on one device, and notices when the set of devices
// or the defaults change. Calls come from the hub under its own lock, never from a render thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class OutputRenderer;
class CaptureSink;
class CaptureStream;

// One device as the device system reports it.
struct DeviceDescription {
    std::string uid;    // persistent across launches
    std::string name;   // shown to a person
    uint32_t outputChannels = 0;
    uint32_t inputChannels = 0;
    double defaultSampleRate = 0;
    double defaultOutputLatency = 0;  // seconds
    bool isBluetooth = false;
};

// What changed in the device system; several flags may be set by one event.
struct DeviceChange {
    bool listChanged = false;           // a device came or went
    bool defaultOutputChanged = false;
    bool defaultInputChanged = false;
};

// An output stream open on one device. It renders through the renderer it was opened with, on
// its own render thread, from start() until stop().
class OutputStream {
public:
    virtual ~OutputStream() = default;  // stops and closes the stream
    // Throws tl::Error with a sentence naming the device when the stream will not run.
    virtual void start() = 0;
    // Returns once the render callback has returned for the last time.
    virtual void stop() = 0;
    // Seconds between a frame leaving the renderer and reaching the speaker.
    virtual double latency() const = 0;
};

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;

    // Every device that can play or record, in the system's order.
    virtual std::vector<DeviceDescription> devices() = 0;
    virtual std::optional<std::string> defaultOutputUid() = 0;
    virtual std::optional<std::string> defaultInputUid() = 0;

    // Reads the system's devices again; the hub has closed its output stream before it calls this.
    virtual void refresh() = 0;

    // Opens (without starting) an output stream on the device at `sampleRate` with `channels`
    // interleaved float channels and blocks of exactly `frames` frames. Throws tl::Error.
    virtual std::unique_ptr<OutputStream> openOutput(const DeviceDescription& device, double sampleRate,
                                                     uint32_t channels, uint32_t frames,
                                                     OutputRenderer& renderer) = 0;

    // Opens (without starting) a capture stream on the device at `sampleRate` with `channels`
    // channels in blocks of `frames` frames, delivering to `sink`. Throws tl::Error.
    virtual std::unique_ptr<CaptureStream> openInput(const DeviceDescription& device, double sampleRate,
                                                     uint32_t channels, uint32_t frames, CaptureSink& sink) = 0;

    // Where device events go; called from any thread. Set once by the hub before it lists devices.
    virtual void setChangeHandler(std::function<void(const DeviceChange&)> handler) = 0;
};

// The id of the device with this persistent UID: the same for the life of the process, never
// reused for another UID, never 0. Any thread.
uint32_t deviceIdForUid(const std::string& uid);

// True when TONALITH_TEST_BLUETOOTH is exactly "1": every output counts as Bluetooth.
bool bluetoothOutputForcedForTesting();

}  // namespace tl
