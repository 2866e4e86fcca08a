#pragma once
// The audio input the person picked in the settings, remembered by its display name ("AudioInputDevice.name",
// empty for the system's default input) and found again among the input devices each time it is
// asked for. The rooms that record or listen pass the id on to AudioHardware::setInputDevice and
// show displayName(). Any thread; setName posts "AudioInputDeviceChanged" on the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class AudioInputDevice {
public:
    struct Entry {
        uint32_t id = 0;
        std::string name;
        uint32_t channels = 0;  // the device's input channels; 0 when the device list no longer knows it
        bool operator==(const Entry&) const = default;
    };

    static constexpr const char* nameKey = "AudioInputDevice.name";
    static constexpr const char* changedNotification = "AudioInputDeviceChanged";

    // One entry per pair of the two parallel lists the framework's input listing gives (ids and
    // names), as many as the shorter list has, in order.
    static std::vector<Entry> inputDeviceList(const std::vector<uint32_t>& inputDevices,
                                              const std::vector<std::string>& deviceNames);
    // The first input device whose name is the stored one; nothing when no name is stored or no
    // present device has it.
    static std::optional<uint32_t> chosenInputDeviceID();
    // "the Mac's default input", or "Settings' input: " and the stored name (present or not).
    static std::string displayName();
    // Stores the name (empty: the default input) and posts "AudioInputDeviceChanged".
    static void setName(const std::string& name);
};

}  // namespace tl
