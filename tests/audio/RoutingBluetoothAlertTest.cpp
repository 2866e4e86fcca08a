// The Bluetooth output alert: when it is shown, once per device and launch; the switch that turns
// it off; waiting for a free window; and the probe the automation hooks use.
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "audio/devices/DeviceOutputHub.h"
#include "audio/routing/AudioOutputDevice.h"
#include "audio/routing/BluetoothOutputAlert.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace tl {
namespace {

using Window = BluetoothAlertPresenter::WindowState;

class FakePresenter final : public BluetoothAlertPresenter {
public:
    Window window = Window::free;
    std::vector<std::string> shown;  // informative texts
    std::string message;
    std::function<void(int, bool)> ended;
    int settingsOpened = 0;

    WindowState windowState() override { return window; }
    void present(const std::string& title, const std::string& informative, std::function<void(int, bool)> done) override {
        message = title;
        shown.push_back(informative);
        ended = std::move(done);
    }
    bool isAlertUp() override { return static_cast<bool>(ended); }
    void dismiss(int response) override { press(response, false); }
    void openAudioSettings() override { ++settingsOpened; }

    void press(int response, bool suppress) {
        auto done = std::move(ended);
        ended = nullptr;
        if (done) done(response, suppress);
    }
};

DeviceDescription bluetooth(const std::string& uid, const std::string& name) {
    DeviceDescription device = test::fakeDevice(uid, 48000, 2);
    device.name = name;
    device.isBluetooth = true;
    return device;
}

struct Alert {
    std::shared_ptr<test::FakeBackend::State> state = std::make_shared<test::FakeBackend::State>();
    std::unique_ptr<DeviceOutputHub> hub;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();

    explicit Alert(std::vector<DeviceDescription> devices, std::optional<std::string> defaultOutput) {
        state->devices = std::move(devices);
        state->defaultOutput = std::move(defaultOutput);
        hub = std::make_unique<DeviceOutputHub>(std::make_unique<test::FakeBackend>(state), 256);
        AudioOutputDevice::setHubForTesting(hub.get());
        BluetoothOutputAlert::setPresenter(presenter);
    }
    ~Alert() {
        BluetoothOutputAlert::setPresenter(nullptr);
        AudioOutputDevice::setHubForTesting(nullptr);
    }
    nlohmann::json check() { return BluetoothOutputAlert::bluetoothAlertProbe("check"); }
};

const std::string wiredAdvice =
    " is a Bluetooth device. Bluetooth delays sound by about a fifth to a third of a second, so notes you play or "
    "tap, and the lit step on the drum grid, will land late. Browsing and playback are fine. For playing, recording "
    "and anything in real time, use wired headphones, the Mac's speakers or an audio interface, and pick it in "
    "Settings \u25B8 Audio or in the desktop's sound settings.";

TEST(BluetoothAlert, TheTestSwitchWarnsWithNoReadableDeviceUnderTheKeyTest) {
    test::ScopedEnv forced("TONALITH_TEST_BLUETOOTH", "1");
    Alert a({}, std::nullopt);
    const auto probe = a.check();
    ASSERT_EQ(a.presenter->shown.size(), 1u);
    EXPECT_EQ(a.presenter->message, "You're listening over Bluetooth");
    EXPECT_EQ(a.presenter->shown[0], "The output device" + wiredAdvice);
    EXPECT_EQ(probe["warned"], nlohmann::json::array({"test"}));
    EXPECT_EQ(probe["shown_count"], 1);
    EXPECT_EQ(probe["sheet_up"], true);
    EXPECT_EQ(probe["bluetooth"], true);
    EXPECT_EQ(probe["text"], "The output device" + wiredAdvice);

    const auto dismissed = BluetoothOutputAlert::bluetoothAlertProbe("dismiss");
    EXPECT_EQ(dismissed["sheet_up"], false);
    EXPECT_EQ(dismissed["off"], false) << "OK without the box ticked";
    a.check();
    EXPECT_EQ(a.presenter->shown.size(), 1u) << "warned once per launch";
}

TEST(BluetoothAlert, WarnsOncePerBluetoothDeviceAndNeverForAWiredOne) {
    Alert a({test::fakeDevice("ALSA:Card", 44100, 2), bluetooth("BT:Buds", "Buds"), bluetooth("BT:Car", "Car Kit")},
            "ALSA:Card");
    a.check();
    EXPECT_TRUE(a.presenter->shown.empty());
    EXPECT_FALSE(AudioOutputDevice::isBluetoothOutput());

    Defaults::standard().setString("OutputDeviceUID", "BT:Buds");
    a.check();
    ASSERT_EQ(a.presenter->shown.size(), 1u);
    EXPECT_EQ(a.presenter->shown[0], "Buds" + wiredAdvice);
    a.presenter->press(BluetoothOutputAlert::okResponse, false);

    for (const char* uid : {"ALSA:Card", "BT:Buds"}) {  // to wired headphones and back
        Defaults::standard().setString("OutputDeviceUID", uid);
        a.check();
    }
    EXPECT_EQ(a.presenter->shown.size(), 1u);

    a.state->defaultOutput = "BT:Car";  // a second Bluetooth device, reached as the default
    Defaults::standard().remove("OutputDeviceUID");
    const auto probe = a.check();
    ASSERT_EQ(a.presenter->shown.size(), 2u);
    EXPECT_EQ(a.presenter->shown[1], "Car Kit" + wiredAdvice);
    EXPECT_EQ(probe["warned"], nlohmann::json::array({"BT:Buds", "BT:Car"}));
    EXPECT_EQ(probe["shown_count"], 2);

    // While one alert is up, another device waits its turn rather than stacking a second sheet.
    Defaults::standard().setString("OutputDeviceUID", "BT:Buds");
    BluetoothOutputAlert::bluetoothAlertProbe("reset");
    a.check();
    EXPECT_EQ(a.presenter->shown.size(), 2u);
}

TEST(BluetoothAlert, TheSuppressionBoxHoldsUntilTheProbeResetsIt) {
    test::ScopedEnv forced("TONALITH_TEST_BLUETOOTH", "1");
    Alert a({test::fakeDevice("ALSA:Card", 44100, 2), test::fakeDevice("ALSA:Other", 48000, 2)}, "ALSA:Card");
    a.check();
    a.presenter->press(BluetoothOutputAlert::okResponse, /*suppress*/ true);
    EXPECT_TRUE(Defaults::standard().boolValue("BluetoothOutputAlert.off", false));
    EXPECT_EQ(a.presenter->settingsOpened, 0);

    a.state->defaultOutput = "ALSA:Other";  // a device not yet warned about
    auto probe = a.check();
    EXPECT_EQ(a.presenter->shown.size(), 1u);
    EXPECT_EQ(probe["off"], true);

    probe = BluetoothOutputAlert::bluetoothAlertProbe("reset");
    EXPECT_EQ(probe["off"], false);
    EXPECT_EQ(probe["warned"], nlohmann::json::array());
    EXPECT_EQ(probe["shown_count"], 1) << "the count of alerts shown is kept";
    a.check();
    ASSERT_EQ(a.presenter->shown.size(), 2u);

    a.presenter->press(BluetoothOutputAlert::settingsResponse, false);
    EXPECT_EQ(a.presenter->settingsOpened, 1);
    EXPECT_FALSE(Defaults::standard().boolValue("BluetoothOutputAlert.off", false));
}

TEST(BluetoothAlert, ABlockedAlertIsShownWithinTwoSecondsOfTheWindowBecomingFree) {
    test::ScopedEnv forced("TONALITH_TEST_BLUETOOTH", "1");
    Alert a({test::fakeDevice("ALSA:Card", 44100, 2)}, "ALSA:Card");
    a.presenter->window = Window::busy;
    a.check();
    EXPECT_TRUE(a.presenter->shown.empty());
    EXPECT_EQ(BluetoothOutputAlert::bluetoothRetryCount(), 1);
    runMainQueueUntil([] { return false; }, 2200ms);
    EXPECT_EQ(BluetoothOutputAlert::bluetoothRetryCount(), 2) << "tried again after 2 s";

    a.presenter->window = Window::free;
    ASSERT_TRUE(runMainQueueUntil([&] { return !a.presenter->shown.empty(); }, 2100ms));
    EXPECT_EQ(BluetoothOutputAlert::bluetoothRetryCount(), 0);
}

TEST(BluetoothAlert, AfterNineteenRetriesATriggerStillTriesOnceButSchedulesNoMore) {
    test::ScopedEnv forced("TONALITH_TEST_BLUETOOTH", "1");
    Alert a({test::fakeDevice("ALSA:Card", 44100, 2)}, "ALSA:Card");
    a.presenter->window = Window::none;
    for (int i = 0; i < 21; ++i) BluetoothOutputAlert::showBluetoothAlertIfNeeded();
    EXPECT_EQ(BluetoothOutputAlert::bluetoothRetryCount(), 21);
    runMainQueueUntil([] { return false; }, 2200ms);
    EXPECT_EQ(BluetoothOutputAlert::bluetoothRetryCount(), 40) << "only the first 19 attempts scheduled a retry";

    a.presenter->window = Window::free;
    BluetoothOutputAlert::showBluetoothAlertIfNeeded();
    EXPECT_EQ(a.presenter->shown.size(), 1u);
    EXPECT_EQ(BluetoothOutputAlert::bluetoothRetryCount(), 0);
}

TEST(BluetoothAlert, AWiredOutputResetsTheRetryCount) {
    Alert a({test::fakeDevice("ALSA:Card", 44100, 2), bluetooth("BT:Buds", "Buds")}, "BT:Buds");
    a.presenter->window = Window::busy;
    a.check();
    EXPECT_EQ(BluetoothOutputAlert::bluetoothRetryCount(), 1);
    a.state->defaultOutput = "ALSA:Card";
    a.check();
    EXPECT_EQ(BluetoothOutputAlert::bluetoothRetryCount(), 0);
}

TEST(BluetoothAlert, TheWatchChecksAfterEveryDeviceChangeAndThreeSecondsAfterItStarts) {
    Alert a({test::fakeDevice("ALSA:Card", 44100, 2), bluetooth("BT:Buds", "Buds"), bluetooth("BT:Car", "Car Kit")},
            "BT:Buds");
    BluetoothOutputAlert::installBluetoothWatch();
    EXPECT_FALSE(runMainQueueUntil([&] { return !a.presenter->shown.empty(); }, 2500ms));
    ASSERT_TRUE(runMainQueueUntil([&] { return !a.presenter->shown.empty(); }, 1000ms)) << "the first check at 3 s";
    a.presenter->press(BluetoothOutputAlert::okResponse, false);

    a.state->defaultOutput = "BT:Car";
    postNotificationOnMain("Tonalith.outputDeviceChanged");
    ASSERT_TRUE(runMainQueueUntil([&] { return a.presenter->shown.size() == 2; }, 1000ms));
    EXPECT_EQ(a.presenter->shown[1], "Car Kit" + wiredAdvice);
}

}  // namespace
}  // namespace tl
