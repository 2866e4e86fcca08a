#include "px/AudioHardware.h"

#include <gtest/gtest.h>

#include "audio/AudioInputNode.h"
#include "audio/DeviceTestSupport.h"
#include "audio/devices/DeviceOutputHub.h"

namespace px {
namespace {

using tl::test::fakeDevice;

struct FakeSystem {
    FakeSystem() {
        state->devices = {fakeDevice("mic", 48000, 0, 1), fakeDevice("speakers", 48000, 2, 0),
                          fakeDevice("interface", 44100, 2, 3)};
        state->defaultOutput = "speakers";
        state->defaultInput = "mic";
        hub = std::make_unique<tl::DeviceOutputHub>(std::make_unique<tl::test::FakeBackend>(state), 256);
    }
    std::shared_ptr<tl::test::FakeBackend::State> state = std::make_shared<tl::test::FakeBackend::State>();
    std::unique_ptr<tl::DeviceOutputHub> hub;
};

TEST(AudioHardware, ListsOnlyDevicesWithInputChannelsInSystemOrder) {
    FakeSystem system;
    const auto list = AudioHardware(*system.hub, &system.hub->inputCapture()).inputAudioDevices();
    EXPECT_EQ(list.inputDevices, (std::vector<uint32_t>{tl::deviceIdForUid("mic"), tl::deviceIdForUid("interface")}));
    EXPECT_EQ(list.deviceNames, (std::vector<std::string>{"mic speakers", "interface speakers"}));

    // The process's own devices in tests: only the silent output, which records nothing.
    const auto shared = AudioHardware().inputAudioDevices();
    EXPECT_TRUE(shared.inputDevices.empty());
    EXPECT_TRUE(shared.deviceNames.empty());
}

TEST(AudioHardware, PointsTheInputAtTheChosenOrTheDefaultDevice) {
    FakeSystem system;
    auto& capture = system.hub->inputCapture();
    const AudioHardware hardware(*system.hub, &capture);
    auto node = std::make_shared<tl::AudioInputNode>();

    hardware.setInputDevice(tl::deviceIdForUid("interface"), node.get());
    EXPECT_EQ(capture.device(), tl::deviceIdForUid("interface"));

    hardware.setInputDevice(0, node.get());  // the default input at the moment of the call
    EXPECT_EQ(capture.device(), tl::deviceIdForUid("mic"));

    hardware.setInputDevice(tl::deviceIdForUid("interface"), nullptr);  // no node: nothing changes
    hardware.setInputDevice(tl::deviceIdForUid("speakers"), node.get());  // no input there: silent
    EXPECT_EQ(capture.device(), tl::deviceIdForUid("mic"));
}

}  // namespace
}  // namespace px
