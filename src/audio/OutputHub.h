#pragma once
// The one process-wide output stream. Every running live engine is a client; the hub opens the
// chosen device (or the null device, which renders on a timer with no hardware), calls every
// client on the device's render thread and mixes them. Moving to another device moves every
// engine: clients are told the new format before their next render. Thread-safe; the methods
// that change clients or devices are not for the render thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioFormat.h"
#include "audio/OutputClient.h"

namespace tl {

// Posted on the main queue (no sender) after a device event has settled and the stream has moved.
inline constexpr const char* outputDeviceChangedNotification = "Tonalith.outputDeviceChanged";

struct AudioDeviceInfo {
    uint32_t id = 0;            // stable for the life of the process; 0 is never a device
    std::string uid;            // persistent across launches (stored in settings)
    std::string name;           // shown to a person
    uint32_t outputChannels = 0;
    uint32_t inputChannels = 0;
    double defaultSampleRate = 0;
    bool isBluetooth = false;
    bool isNull = false;        // the device with no hardware
};

class OutputHub {
public:
    static OutputHub& shared();
    virtual ~OutputHub() = default;

    // Adds a client; it is told the stream's format (outputFormatChanged) before its first render,
    // and the stream starts when the first client arrives. Never on the render thread.
    virtual void addClient(OutputClient* client) = 0;
    // Removes a client and returns once the render thread no longer uses it.
    virtual void removeClient(OutputClient* client) = 0;

    // The stream's format (the device's rate and the channels we open), and its block size.
    virtual AudioFormat format() const = 0;
    virtual uint32_t bufferFrames() const = 0;
    // Asks the device for a block size; answers the size now in use. Takes effect at once when
    // the stream runs (it is reopened), otherwise at the next start.
    virtual uint32_t setBufferFrames(uint32_t frames) = 0;
    // Seconds between a frame leaving a client and reaching the speaker.
    virtual double presentationLatency() const = 0;

    // Devices that can play (output channels ≥ 1), in the system's order; the null device last.
    virtual std::vector<AudioDeviceInfo> outputDevices() const = 0;
    virtual std::vector<AudioDeviceInfo> inputDevices() const = 0;
    virtual std::optional<AudioDeviceInfo> defaultOutputDevice() const = 0;
    virtual std::optional<AudioDeviceInfo> defaultInputDevice() const = 0;
    // The device the stream plays on now.
    virtual std::optional<AudioDeviceInfo> currentOutputDevice() const = 0;
    // Moves the stream (and so every engine) to the device with this id; false when there is no
    // such device or it would not open (the stream then stays where it was). Id 0 follows the
    // system default output. A chosen device that goes away leaves the stream on the default
    // until it comes back.
    virtual bool setOutputDevice(uint32_t deviceId) = 0;
    // True unless a device was chosen with setOutputDevice.
    virtual bool isFollowingDefaultOutput() const = 0;
};

}  // namespace tl
