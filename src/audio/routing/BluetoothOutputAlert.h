#pragma once
// Warns once per device and launch when the program plays to a Bluetooth device, whose delay
// makes playing, tapping and recording land late. The decisions live here; the sheet itself is
// drawn by the interface through a presenter it installs. A blocked alert (no window, a hidden
// window, another sheet up) is tried again every 2 s, at most 19 more times. Main thread only.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

namespace tl {

// What the alert needs of the interface.
class BluetoothAlertPresenter {
public:
    enum class WindowState { none, busy, free };  // busy: hidden, or another sheet is up
    virtual ~BluetoothAlertPresenter() = default;

    virtual WindowState windowState() = 0;
    // Shows the alert as a sheet on the window and returns; `ended` runs later on the main thread
    // with the response (1000 "OK", 1001 "Audio Settings…") and whether the suppression box is on.
    virtual void present(const std::string& message, const std::string& informative,
                         std::function<void(int response, bool suppress)> ended) = 0;
    virtual bool isAlertUp() = 0;
    // Ends the alert's sheet with this response, as if its button had been pressed.
    virtual void dismiss(int response) = 0;
    // Opens the audio settings (the second button).
    virtual void openAudioSettings() = 0;
};

class BluetoothOutputAlert {
public:
    static constexpr const char* offKey = "BluetoothOutputAlert.off";
    static constexpr const char* messageText = "You're listening over Bluetooth";
    static constexpr const char* okTitle = "OK";
    static constexpr const char* settingsTitle = "Audio Settings\u2026";
    static constexpr const char* suppressionTitle = "Don't warn me about Bluetooth again";
    static constexpr int okResponse = 1000;
    static constexpr int settingsResponse = 1001;

    // The sentence under the title, for a device name (none: "The output device").
    static std::string informativeText(const std::optional<std::string>& deviceName);

    static void setPresenter(std::shared_ptr<BluetoothAlertPresenter> presenter);

    // Once: follows "Tonalith.outputDeviceChanged" (which the hub posts after every settled
    // device event, a change of the default output included) and checks 3 s after it starts.
    static void installBluetoothWatch();
    static void showBluetoothAlertIfNeeded();
    // The automation hook's probe: "dismiss", "reset", "check" or anything else (no action);
    // answers shown_count, sheet_up, off, warned, text and bluetooth.
    static nlohmann::json bluetoothAlertProbe(const std::string& action);

    // Blocked attempts since the count was last reset (for the tests).
    static int bluetoothRetryCount();
};

}  // namespace tl
