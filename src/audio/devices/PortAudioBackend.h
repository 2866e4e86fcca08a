#pragma once
// The program's device system: PortAudio over ALSA, JACK and OSS, with a PulseAudio/PipeWire
// watch (libpulse) for device events, descriptions and Bluetooth. Devices keep UIDs made of the
// host API and the device name, so a choice stored in settings finds its device at the next launch.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/devices/AudioDevices.h"
#include "audio/devices/PulseMonitor.h"

namespace tl {

// A device as PortAudio reports it.
struct SystemDevice {
    std::string hostApi;   // "ALSA", "JACK Audio Connection Kit", "OSS"
    std::string name;      // "HDA Intel PCH: ALC892 Analog (hw:0,0)", "default", ...
    uint32_t inputChannels = 0;
    uint32_t outputChannels = 0;
    double defaultSampleRate = 0;
    double defaultOutputLatency = 0;
};

// The hub's view of PortAudio's devices: UIDs "<host API>:<name>" (a second device of the same
// name gets " #2", and so on), names and Bluetooth from the sound server where it knows the device.
std::vector<DeviceDescription> describeDevices(const std::vector<SystemDevice>& devices,
                                               const PulseSnapshot& server);

// The PortAudio device system, or none when PortAudio will not start (the hub then plays on the
// null device).
std::unique_ptr<DeviceBackend> makePortAudioBackend();

}  // namespace tl
