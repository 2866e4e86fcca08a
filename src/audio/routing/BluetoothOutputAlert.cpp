#include "audio/routing/BluetoothOutputAlert.h"

#include <chrono>

#include "audio/OutputHub.h"
#include "audio/routing/AudioOutputDevice.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

namespace tl {
namespace {

constexpr auto retryDelay = std::chrono::milliseconds(2000);
constexpr auto firstCheckDelay = std::chrono::milliseconds(3000);
constexpr int maximumRetries = 19;

// Process-wide, main thread only; everything starts empty at launch.
struct AlertState {
    std::set<std::string> warnedDeviceUIDs;
    int bluetoothRetryCount = 0;
    int bluetoothAlertShownCount = 0;
    std::string lastBluetoothAlertText;
    std::shared_ptr<BluetoothAlertPresenter> presenter;
    bool watching = false;
    Observation deviceChanges;
};

AlertState& alertState() {
    static auto* state = new AlertState;  // never destroyed: delayed checks may still run at exit
    return *state;
}

bool alertIsUp() {
    auto& state = alertState();
    return state.presenter && state.presenter->isAlertUp();
}

void bluetoothAlertEnded(int response, bool suppress) {
    if (suppress) Defaults::standard().setBool(BluetoothOutputAlert::offKey, true);
    if (response == BluetoothOutputAlert::settingsResponse)
        if (auto presenter = alertState().presenter) presenter->openAudioSettings();
}

}  // namespace

std::string BluetoothOutputAlert::informativeText(const std::optional<std::string>& deviceName) {
    return deviceName.value_or("The output device") +
           " is a Bluetooth device. Bluetooth delays sound by about a fifth to a third of a second, so notes you "
           "play or tap, and the lit step on the drum grid, will land late. Browsing and playback are fine. For "
           "playing, recording and anything in real time, use wired headphones, the Mac's speakers or an audio "
           "interface, and pick it in Settings \u25B8 Audio or in the desktop's sound settings.";
}

void BluetoothOutputAlert::setPresenter(std::shared_ptr<BluetoothAlertPresenter> presenter) {
    alertState().presenter = std::move(presenter);
}

void BluetoothOutputAlert::installBluetoothWatch() {
    auto& state = alertState();
    if (state.watching) return;
    state.watching = true;
    state.deviceChanges = NotificationCenter::shared().observe(
        outputDeviceChangedNotification, [](const Notification&) { onMain(&showBluetoothAlertIfNeeded); });
    afterOnMain(firstCheckDelay, &showBluetoothAlertIfNeeded);
}

void BluetoothOutputAlert::showBluetoothAlertIfNeeded() {
    auto& state = alertState();
    if (Defaults::standard().boolValue(offKey, false) || !AudioOutputDevice::isBluetoothOutput()) {
        state.bluetoothRetryCount = 0;
        return;
    }
    const std::string key = AudioOutputDevice::currentOutputDeviceUID().value_or("test");
    if (state.warnedDeviceUIDs.count(key) || alertIsUp()) return;

    const auto window =
        state.presenter ? state.presenter->windowState() : BluetoothAlertPresenter::WindowState::none;
    if (window == BluetoothAlertPresenter::WindowState::free) {
        state.bluetoothRetryCount = 0;
        state.warnedDeviceUIDs.insert(key);
        const std::string text = informativeText(AudioOutputDevice::currentOutputDeviceName());
        ++state.bluetoothAlertShownCount;
        state.lastBluetoothAlertText = text;
        state.presenter->present(messageText, text, &bluetoothAlertEnded);
        return;
    }
    // Blocked. Every blocked attempt schedules its own retry, so attempts started by different
    // triggers run side by side and share the one count.
    if (++state.bluetoothRetryCount > maximumRetries) return;
    afterOnMain(retryDelay, &showBluetoothAlertIfNeeded);
}

nlohmann::json BluetoothOutputAlert::bluetoothAlertProbe(const std::string& action) {
    auto& state = alertState();
    if (action == "dismiss") {
        if (alertIsUp()) state.presenter->dismiss(okResponse);
    } else if (action == "reset") {
        state.warnedDeviceUIDs.clear();
        Defaults::standard().setBool(offKey, false);
        state.bluetoothRetryCount = 0;
    } else if (action == "check") {
        showBluetoothAlertIfNeeded();
    }
    nlohmann::json warned = nlohmann::json::array();
    for (const auto& uid : state.warnedDeviceUIDs) warned.push_back(uid);
    return {{"shown_count", state.bluetoothAlertShownCount},
            {"sheet_up", alertIsUp()},
            {"off", Defaults::standard().boolValue(offKey, false)},
            {"warned", warned},
            {"text", state.lastBluetoothAlertText},
            {"bluetooth", AudioOutputDevice::isBluetoothOutput()}};
}

int BluetoothOutputAlert::bluetoothRetryCount() { return alertState().bluetoothRetryCount; }

}  // namespace tl
