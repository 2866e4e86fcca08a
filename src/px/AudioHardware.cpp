#include "px/AudioHardware.h"

#include "audio/AudioInputNode.h"
#include "audio/InputCapture.h"
#include "audio/OutputHub.h"

namespace px {

AudioHardware::AudioHardware() : hub_(tl::OutputHub::shared()) {}

AudioHardware::AudioHardware(tl::OutputHub& hub, tl::InputCapture* capture) : hub_(hub), capture_(capture) {}

AudioHardware::InputDeviceList AudioHardware::inputAudioDevices() const {
    InputDeviceList list;
    for (const auto& device : hub_.inputDevices()) {
        if (device.inputChannels < 1) continue;
        list.inputDevices.push_back(device.id);
        list.deviceNames.push_back(device.name);
    }
    return list;
}

void AudioHardware::setInputDevice(uint32_t inputDeviceID, tl::AudioInputNode* inputNode) const {
    if (!inputNode) return;
    // Every engine's input node hears the one live capture, so choosing its device chooses it
    // for them all.
    tl::InputCapture* capture = capture_ ? capture_ : tl::InputCapture::installed();
    if (!capture) return;
    if (inputDeviceID == 0) {
        const auto fallback = hub_.defaultInputDevice();
        if (!fallback) return;
        inputDeviceID = fallback->id;
    }
    capture->setDevice(inputDeviceID);  // false leaves the input where it was, as asked
}

}  // namespace px
