#include "audio/routing/AudioInputDevice.h"

#include <algorithm>

#include "audio/OutputHub.h"
#include "audio/routing/AudioOutputDevice.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"

namespace tl {

std::vector<AudioInputDevice::Entry> AudioInputDevice::inputDeviceList(const std::vector<uint32_t>& inputDevices,
                                                                       const std::vector<std::string>& deviceNames) {
    const auto known = AudioOutputDevice::hub().inputDevices();
    const size_t count = std::min(inputDevices.size(), deviceNames.size());
    std::vector<Entry> list;
    list.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t channels = 0;
        for (const auto& device : known)
            if (device.id == inputDevices[i]) channels = device.inputChannels;
        list.push_back({inputDevices[i], deviceNames[i], channels});
    }
    return list;
}

std::optional<uint32_t> AudioInputDevice::chosenInputDeviceID() {
    const auto stored = Defaults::standard().stringValue(nameKey);
    if (!stored || stored->empty()) return std::nullopt;
    // The same list the framework's AudioHardware gives: devices with at least one input channel,
    // in the system's order.
    for (const auto& device : AudioOutputDevice::hub().inputDevices())
        if (device.inputChannels > 0 && device.name == *stored) return device.id;
    return std::nullopt;
}

std::string AudioInputDevice::displayName() {
    const auto stored = Defaults::standard().stringValue(nameKey);
    if (!stored || stored->empty()) return "the Mac's default input";
    return "Settings' input: " + *stored;
}

void AudioInputDevice::setName(const std::string& name) {
    Defaults::standard().setString(nameKey, name);
    postNotificationOnMain(changedNotification);
}

}  // namespace tl
