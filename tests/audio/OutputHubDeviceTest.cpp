// The output hub over a device system: the device list, choosing a device, devices that will not
// open, and device events that settle before the stream moves and the change is announced.
#include <gtest/gtest.h>

#include <atomic>

#include "DeviceTestSupport.h"
#include "support/TestSupport.h"
#include "audio/devices/DeviceOutputHub.h"
#include "platform/HostClock.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

using namespace std::chrono_literals;

namespace tl {
namespace {

using test::FakeBackend;
using test::fakeDevice;
using test::RecordingClient;

struct Fixture {
    std::shared_ptr<FakeBackend::State> state = std::make_shared<FakeBackend::State>();
    std::unique_ptr<DeviceOutputHub> hub;
    std::vector<uint64_t> announcements;  // host times of "Tonalith.outputDeviceChanged"
    Observation observation;

    explicit Fixture(std::vector<DeviceDescription> devices, std::string defaultOutput) {
        state->devices = std::move(devices);
        state->defaultOutput = std::move(defaultOutput);
        hub = std::make_unique<DeviceOutputHub>(std::make_unique<FakeBackend>(state), 256);
        observation = NotificationCenter::shared().observe(
            "Tonalith.outputDeviceChanged", [this](const Notification&) { announcements.push_back(hostTimeNanos()); });
    }

    // What a device event from the system looks like to the hub.
    void systemReports(DeviceChange change) {
        std::function<void(const DeviceChange&)> handler;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            handler = state->handler;
        }
        handler(change);
    }

    bool awaitAnnouncements(size_t count) {
        return runMainQueueUntil([&] { return announcements.size() >= count; }, 3s);
    }

    uint32_t idOf(const std::string& uid) const {
        for (const auto& device : hub->outputDevices())
            if (device.uid == uid) return device.id;
        return 0;
    }
    std::string currentUid() const { return hub->currentOutputDevice().value_or(AudioDeviceInfo{}).uid; }
};

int notices(const RecordingClient& client) {
    int count = 0;
    for (const auto& event : client.events()) count += event.isNotice;
    return count;
}

TEST(OutputHubDevices, ListsOutputsWithTheNullDeviceLastAndKeepsTheirIds) {
    Fixture f({fakeDevice("ALSA:Card", 44100, 2, 2), fakeDevice("ALSA:Mic", 48000, 0, 1)}, "ALSA:Card");
    const auto outputs = f.hub->outputDevices();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].uid, "ALSA:Card");
    EXPECT_TRUE(outputs[1].isNull);
    const auto inputs = f.hub->inputDevices();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].id, outputs[0].id) << "one device, one id, whichever way it is used";
    EXPECT_EQ(inputs[1].uid, "ALSA:Mic");
    EXPECT_NE(inputs[1].id, outputs[0].id);
    EXPECT_EQ(f.hub->defaultOutputDevice()->uid, "ALSA:Card");
    EXPECT_EQ(f.hub->format(), AudioFormat::stereo(44100));

    // The same device keeps its id when the list is read again after it was gone for a while.
    f.state->devices.erase(f.state->devices.begin());
    EXPECT_EQ(f.hub->outputDevices().size(), 1u);
    f.state->devices.push_back(fakeDevice("ALSA:Card", 44100, 2, 2));
    EXPECT_EQ(f.idOf("ALSA:Card"), outputs[0].id);
}

TEST(OutputHubDevices, FollowsTheDefaultDeviceOnceTheChangeHasSettled) {
    Fixture f({fakeDevice("ALSA:Card", 44100, 2), fakeDevice("ALSA:Mono", 96000, 1)}, "ALSA:Card");
    RecordingClient client;
    f.hub->addClient(&client);
    ASSERT_TRUE(client.waitForMoreRenders(2));

    f.state->defaultOutput = "ALSA:Mono";
    const uint64_t event = hostTimeNanos();
    f.systemReports({.defaultOutputChanged = true});
    ASSERT_TRUE(f.awaitAnnouncements(1));
    EXPECT_GE(f.announcements[0] - event, 290'000'000u) << "announced before the settle";
    EXPECT_EQ(f.currentUid(), "ALSA:Mono");
    EXPECT_EQ(f.hub->format(), AudioFormat::mono(96000));
    ASSERT_TRUE(client.waitForMoreRenders(3));
    f.hub->removeClient(&client);

    const auto events = client.events();
    EXPECT_EQ(notices(client), 2);
    for (size_t i = 0, told = 0; i < events.size(); ++i) {
        if (events[i].isNotice) {
            told = i;
        } else {
            EXPECT_EQ(events[i].channels, events[told].format.channelCount);
        }
    }
}

TEST(OutputHubDevices, EveryEventSettlesOnItsOwnButTheStreamMovesOnce) {
    Fixture f({fakeDevice("ALSA:Card", 44100, 2), fakeDevice("ALSA:Other", 48000, 2)}, "ALSA:Card");
    RecordingClient client;
    f.hub->addClient(&client);
    f.state->defaultOutput = "ALSA:Other";
    const uint64_t first = hostTimeNanos();
    f.systemReports({.defaultOutputChanged = true});
    std::this_thread::sleep_for(100ms);
    const uint64_t second = hostTimeNanos();
    f.systemReports({.listChanged = true});
    ASSERT_TRUE(f.awaitAnnouncements(2));
    EXPECT_GE(f.announcements[0] - first, 290'000'000u);
    EXPECT_GE(f.announcements[1] - second, 290'000'000u);
    EXPECT_EQ(f.currentUid(), "ALSA:Other");
    EXPECT_EQ(notices(client), 2) << "the second settle found the stream in place";
    EXPECT_EQ(f.state->refreshes, 1);
    f.hub->removeClient(&client);
}

TEST(OutputHubDevices, AChosenDeviceThatGoesAwayIsFollowedBackWhenItReturns) {
    Fixture f({fakeDevice("ALSA:Card", 44100, 2), fakeDevice("ALSA:USB", 48000, 2)}, "ALSA:Card");
    RecordingClient client;
    f.hub->addClient(&client);
    ASSERT_TRUE(f.hub->setOutputDevice(f.idOf("ALSA:USB")));
    EXPECT_EQ(f.currentUid(), "ALSA:USB");
    EXPECT_FALSE(f.hub->isFollowingDefaultOutput());

    const DeviceDescription usb = f.state->devices[1];
    f.state->devices.pop_back();
    f.systemReports({.listChanged = true});
    ASSERT_TRUE(f.awaitAnnouncements(1));
    EXPECT_EQ(f.currentUid(), "ALSA:Card");
    EXPECT_EQ(f.hub->format().sampleRate, 44100);

    f.state->devices.push_back(usb);
    f.systemReports({.listChanged = true});
    ASSERT_TRUE(f.awaitAnnouncements(2));
    EXPECT_EQ(f.currentUid(), "ALSA:USB");
    EXPECT_FALSE(f.hub->isFollowingDefaultOutput());
    ASSERT_TRUE(client.waitForMoreRenders(2));

    ASSERT_TRUE(f.hub->setOutputDevice(0));
    EXPECT_TRUE(f.hub->isFollowingDefaultOutput());
    EXPECT_EQ(f.currentUid(), "ALSA:Card");
    f.hub->removeClient(&client);
}

TEST(OutputHubDevices, ADeviceThatWillNotOpenIsRefusedAndTheStreamStaysPut) {
    Fixture f({fakeDevice("ALSA:Card", 44100, 2), fakeDevice("ALSA:Busy", 48000, 2)}, "ALSA:Card");
    f.state->refusing.insert("ALSA:Busy");
    EXPECT_FALSE(f.hub->setOutputDevice(f.idOf("ALSA:Busy"))) << "refused while nothing plays";
    EXPECT_FALSE(f.hub->setOutputDevice(999999)) << "no such device";

    RecordingClient client;
    f.hub->addClient(&client);
    EXPECT_FALSE(f.hub->setOutputDevice(f.idOf("ALSA:Busy")));
    EXPECT_EQ(f.currentUid(), "ALSA:Card");
    EXPECT_TRUE(f.hub->isFollowingDefaultOutput());
    ASSERT_TRUE(client.waitForMoreRenders(3));
    EXPECT_EQ(notices(client), 1);
    f.hub->removeClient(&client);
}

TEST(OutputHubDevices, PlaysOnTheNullDeviceWhenTheDefaultWillNotOpen) {
    Fixture f({fakeDevice("ALSA:Card", 44100, 2)}, "ALSA:Card");
    f.state->refusing.insert("ALSA:Card");
    RecordingClient client;
    f.hub->addClient(&client);
    EXPECT_TRUE(client.waitForMoreRenders(3));
    EXPECT_TRUE(f.hub->currentOutputDevice()->isNull);
    EXPECT_EQ(f.hub->format(), AudioFormat::stereo(48000));
    f.hub->removeClient(&client);
    for (const auto& event : client.events())
        if (!event.isNotice) {
            EXPECT_EQ(event.channels, 2u);
        }
}

TEST(OutputHubDevices, TheBluetoothTestSwitchMarksEveryOutput) {
    auto headset = fakeDevice("ALSA:Headset", 48000, 2);
    headset.isBluetooth = true;
    Fixture f({fakeDevice("ALSA:Card", 44100, 2), headset, fakeDevice("ALSA:Mic", 48000, 0, 1)}, "ALSA:Card");
    struct Case { const char* value; bool cardIsBluetooth; };
    for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        std::optional<test::ScopedEnv> env;
        if (c.value) env.emplace("TONALITH_TEST_BLUETOOTH", c.value);
        const auto outputs = f.hub->outputDevices();
        EXPECT_EQ(outputs[0].isBluetooth, c.cardIsBluetooth);
        EXPECT_TRUE(outputs[1].isBluetooth);
        EXPECT_FALSE(f.hub->inputDevices()[0].isBluetooth) << "a microphone is no output";
    }
}

}  // namespace
}  // namespace tl
