#pragma once
// Makes every engine of the program play on the output device the person chose (the user default
// "OutputDeviceUID", empty for the system default). All live engines feed the one output stream
// (OutputHub), so routing an engine means putting that stream on the chosen device. install()
// adds a start hook that does so before any engine starts, fixes the engine's output format and
// records the engine weakly. Device events settle in the hub (0.3 s), which then posts
// "Tonalith.outputDeviceChanged"; the choice is checked again here on the main queue, and a
// stream that did not land on its device is tried once more 1 s later.
//
// Class-level operations only. The choice and the lists are read from any thread; re-routing,
// the retry and the device-change settle run on the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class AudioEngine;
class OutputHub;

class AudioOutputDevice {
public:
    // One output device as the settings list it; equal when all three fields are.
    struct Device {
        uint32_t id = 0;      // the device list's id, stable for the process
        std::string uid;      // persistent across launches: what the choice stores
        std::string name;     // shown to a person
        bool operator==(const Device&) const = default;
    };

    static constexpr const char* outputDeviceUIDKey = "OutputDeviceUID";

    // Once, at launch: the start hook, the watch on device changes, and the stored choice applied
    // to the stream. Later calls do nothing.
    static void install();

    // Stores the UID (empty: follow the system default), moves the stream there and posts
    // "Tonalith.outputDeviceChanged" at once. Main thread (other threads wait for it).
    static void chooseOutputDevice(const std::string& uid);

    // Devices that can play, in the system's order (the silent null device last).
    static std::vector<Device> outputDeviceList();
    // The id of the device whose UID is stored, when one is stored and present now.
    static std::optional<uint32_t> chosenOutputDeviceID();
    // The simulated default when set, else the system's default output; nothing when there is no
    // real default device (the stream then falls back to the silent null device).
    static std::optional<uint32_t> defaultOutputDeviceID();
    // The device the engine plays on: the stream's device; nothing for an offline engine.
    static std::optional<uint32_t> engineCurrentDevice(AudioEngine& engine);

    enum class DeviceString { uid, name };
    static std::optional<std::string> deviceStringProperty(uint32_t deviceId, DeviceString which);

    // Puts the stream on the chosen (else default) device, then matchOutputFormat. Offline
    // engines are left alone. A device that would not open is logged; the stream stays where the
    // hub left it.
    static void routeEngineToChosenOutput(AudioEngine& engine);
    // For a stopped engine: reconnects the node feeding the output node with the output's format
    // when its rate or channel count differs.
    static void matchOutputFormat(AudioEngine& engine);
    // Main thread: moves the stream to the chosen (else default) device when it is elsewhere and
    // fixes the formats of stopped engines; a move that fails is logged and retried once after 1 s.
    static void rerouteAllEngines();
    // Runs the re-route 0.3 s later on the main queue and then posts "Tonalith.outputDeviceChanged".
    static void scheduleDeviceChange();
    // Main thread, once per process (later calls do nothing): follows the system's default output
    // device from now on (the device watch of install(), made here when not yet made) and checks
    // the routing once 3 s later, when the devices found at launch have settled.
    static void startFollowing();

    // ---- diagnostics for the automation hooks (a snapshot of the registry each) ----
    static size_t registeredEngineCount();
    static size_t enginesWithFormatMismatch();
    static std::vector<std::string> engineDeviceNames();
    // Stands in for the system's default output device in this routing and in the Bluetooth
    // alert; set or cleared (nothing) by the automation hook, then scheduleDeviceChange().
    static std::optional<uint32_t> simulatedDefaultOutputDevice();
    static void setSimulatedDefaultOutputDevice(std::optional<uint32_t> deviceId);

    // ---- what the Bluetooth alert and the rooms ask ----
    // True when TONALITH_TEST_BLUETOOTH is "1", or the chosen (else default) device is Bluetooth.
    static bool isBluetoothOutput();
    // The chosen (else default) device's display name / UID.
    static std::optional<std::string> currentOutputDeviceName();
    static std::optional<std::string> currentOutputDeviceUID();

    // The stream routed here: OutputHub::shared() unless a test gives one of its own (before install).
    static OutputHub& hub();
    static void setHubForTesting(OutputHub* hub);
};

}  // namespace tl
