// The input device choice: found again by its stored name among the present inputs, its line of
// text, and its change notice.
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "audio/devices/DeviceOutputHub.h"
#include "audio/routing/AudioInputDevice.h"
#include "audio/routing/AudioOutputDevice.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

using namespace std::chrono_literals;

namespace tl {
namespace {

DeviceDescription input(const std::string& uid, const std::string& name, uint32_t channels) {
    DeviceDescription device = test::fakeDevice(uid, 48000, 0, channels);
    device.name = name;
    return device;
}

struct Inputs {
    std::shared_ptr<test::FakeBackend::State> state = std::make_shared<test::FakeBackend::State>();
    std::unique_ptr<DeviceOutputHub> hub;

    Inputs() {
        state->devices = {test::fakeDevice("ALSA:Card", 44100, 2), input("ALSA:Mic", "Desk Mic", 1),
                          input("USB:Mic", "Desk Mic", 2), input("ALSA:Line", "Line In", 2)};
        hub = std::make_unique<DeviceOutputHub>(std::make_unique<test::FakeBackend>(state), 256);
        AudioOutputDevice::setHubForTesting(hub.get());
    }
    ~Inputs() { AudioOutputDevice::setHubForTesting(nullptr); }

    uint32_t idOf(const std::string& uid) const {
        for (const auto& device : hub->inputDevices())
            if (device.uid == uid) return device.id;
        return 0;
    }
};

TEST(InputDeviceChoice, FindsTheFirstPresentInputOfTheStoredName) {
    Inputs f;
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::optional<std::string> chosenUid;
        const char* display;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, "the Mac's default input"},
        {"empty name", std::string(), std::nullopt, "the Mac's default input"},
        {"two devices of one name: the first", std::string("Desk Mic"), std::string("ALSA:Mic"),
         "Settings' input: Desk Mic"},
        {"unplugged: named all the same", std::string("Old Interface"), std::nullopt,
         "Settings' input: Old Interface"},
        {"an output is no input", std::string("ALSA:Card speakers"), std::nullopt,
         "Settings' input: ALSA:Card speakers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            Defaults::standard().setString("AudioInputDevice.name", *c.stored);
        else
            Defaults::standard().remove("AudioInputDevice.name");
        EXPECT_EQ(AudioInputDevice::chosenInputDeviceID(), c.chosenUid ? std::optional(f.idOf(*c.chosenUid)) : std::nullopt);
        EXPECT_EQ(AudioInputDevice::displayName(), c.display);
    }
}

TEST(InputDeviceChoice, PairsTheParallelListsUpToTheShorterOne) {
    Inputs f;
    const uint32_t mic = f.idOf("USB:Mic"), line = f.idOf("ALSA:Line");
    const auto list = AudioInputDevice::inputDeviceList({mic, line, 999}, {"Desk Mic", "Line In"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (AudioInputDevice::Entry{mic, "Desk Mic", 2}));
    EXPECT_EQ(list[1], (AudioInputDevice::Entry{line, "Line In", 2}));
    const auto unknown = AudioInputDevice::inputDeviceList({999}, {"Gone", "extra"});
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].channels, 0u) << "a device the list no longer knows has no channels, but stays listed";
    EXPECT_TRUE(AudioInputDevice::inputDeviceList({}, {"a"}).empty());
}

TEST(InputDeviceChoice, SettingTheNameStoresItAndAnnouncesItOnTheMainThread) {
    Inputs f;
    int heard = 0;
    bool onMainThread = false;
    Observation observation = NotificationCenter::shared().observe("AudioInputDeviceChanged", [&](const Notification&) {
        ++heard;
        onMainThread = isMainThread();
    });
    AudioInputDevice::setName("Line In");
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(Defaults::standard().stringValue("AudioInputDevice.name"), "Line In");
    EXPECT_EQ(AudioInputDevice::chosenInputDeviceID(), f.idOf("ALSA:Line"));

    std::thread([] { AudioInputDevice::setName(""); }).join();
    EXPECT_EQ(heard, 1) << "posted from a worker, it waits for the main queue";
    ASSERT_TRUE(runMainQueueUntil([&] { return heard == 2; }, 2s));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(AudioInputDevice::displayName(), "the Mac's default input");
}

}  // namespace
}  // namespace tl
