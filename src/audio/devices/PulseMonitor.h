#pragma once
// Watches a PulseAudio or PipeWire server (through libpulse, on a threaded main loop of its own) for
// sinks and sources that come and go and for changes of the default ones, and keeps a picture of
// them: descriptions to show, which ones are Bluetooth, which ALSA device is behind each. With no
// server reachable it stays silent: no picture, no notices, no error.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/devices/AudioDevices.h"

namespace tl {

struct PulseDevice {
    std::string name;          // the server's own name ("alsa_output.pci-0000_00_1f.3.analog-stereo")
    std::string description;   // shown to a person ("Built-in Audio Analog Stereo")
    bool isBluetooth = false;  // its "device.bus" property is "bluetooth"
    int alsaCard = -1;         // the ALSA pcm behind it ("alsa.card", "alsa.device"), -1 when none
    int alsaDevice = -1;
    bool isMonitor = false;    // a source that records what a sink plays
};

struct PulseSnapshot {
    bool connected = false;
    std::string defaultSink;
    std::string defaultSource;
    std::vector<PulseDevice> sinks;
    std::vector<PulseDevice> sources;

    const PulseDevice* defaultSinkDevice() const;
};

// What differs between two pictures of the server, as the hub hears it.
DeviceChange changeBetween(const PulseSnapshot& before, const PulseSnapshot& after);

class PulseMonitor {
public:
    using Handler = std::function<void(const DeviceChange&)>;

    // Connects when a server is reachable (never starts one) and waits up to a second for the
    // first picture. `handler` runs on libpulse's thread after each change.
    explicit PulseMonitor(Handler handler);
    ~PulseMonitor();
    PulseMonitor(const PulseMonitor&) = delete;
    PulseMonitor& operator=(const PulseMonitor&) = delete;

    // The latest picture; `connected` is false when there is no server. Any thread.
    PulseSnapshot snapshot() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tl
