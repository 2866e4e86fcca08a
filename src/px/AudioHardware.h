#pragma once
// The framework's small service over the audio devices for recording inputs: lists the devices
// that have input channels, with their names, and points an engine's input at a chosen device.
// Made for each use by whoever records or listens; holds no state of its own. Any thread but a
// render thread.
#include <cstdint>
#include <string>
#include <vector>

namespace tl {
class AudioInputNode;
class InputCapture;
class OutputHub;
}  // namespace tl

namespace px {

class AudioHardware {
public:
    // Parallel lists: entry i of one belongs to entry i of the other.
    struct InputDeviceList {
        std::vector<uint32_t> inputDevices;
        std::vector<std::string> deviceNames;
    };

    // Over the process's devices and its live input.
    AudioHardware();
    // Over a device list and live input of the caller's (tests).
    AudioHardware(tl::OutputHub& hub, tl::InputCapture* capture);

    // The devices with at least one input channel, in the system's order.
    InputDeviceList inputAudioDevices() const;
    // Points the input at the device (0: the system's default input at the moment of the call).
    // Without an input node nothing happens; failures are silent and leave the input as it was.
    void setInputDevice(uint32_t inputDeviceID, tl::AudioInputNode* inputNode) const;

private:
    tl::OutputHub& hub_;
    tl::InputCapture* capture_ = nullptr;  // none: the capture the program installed
};

}  // namespace px
