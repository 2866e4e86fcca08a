// How PortAudio's devices become the hub's devices (UIDs, names and Bluetooth from the sound
// server), what counts as a change on the server, steady block stamps, and the device system on a
// machine without sound hardware or server.
#include <gtest/gtest.h>

#include <chrono>

#include "audio/devices/BlockClock.h"
#include "audio/devices/DeviceOutputHub.h"
#include "audio/devices/PortAudioBackend.h"
#include "audio/devices/PulseMonitor.h"
#include "platform/HostClock.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

SystemDevice alsa(const std::string& name, uint32_t inputs, uint32_t outputs) {
    return {"ALSA", name, inputs, outputs, 48000, 0.01};
}

PulseDevice pulseDevice(const std::string& name, const std::string& description, int card, int device,
                        bool bluetooth = false) {
    PulseDevice entry;
    entry.name = name;
    entry.description = description;
    entry.alsaCard = card;
    entry.alsaDevice = device;
    entry.isBluetooth = bluetooth;
    return entry;
}

TEST(DeviceList, DescribesPortAudioDevicesWithTheServersNames) {
    const std::vector<SystemDevice> system = {
        alsa("HDA Intel PCH: ALC892 Analog (hw:0,0)", 2, 2),
        alsa("USB Mic: Audio (hw:1,0)", 1, 0),
        alsa("default", 32, 32),
        {"JACK Audio Connection Kit", "system", 2, 2, 48000, 0.005},
        alsa("HDA Intel PCH: ALC892 Analog (hw:0,0)", 2, 2),
    };
    PulseSnapshot server;
    server.connected = true;
    server.defaultSink = "bluez_output.headset";
    server.sinks = {pulseDevice("alsa_output.analog", "Built-in Audio", 0, 0),
                    pulseDevice("bluez_output.headset", "Headset", -1, -1, true)};
    auto monitor = pulseDevice("alsa_output.usb.monitor", "Monitor of USB", 1, 0);
    monitor.isMonitor = true;
    server.sources = {monitor, pulseDevice("alsa_input.usb", "USB Microphone", 1, 0)};

    struct Case { size_t index; const char* uid; const char* withServer; const char* without; bool bluetooth; };
    const Case cases[] = {
        {0, "ALSA:HDA Intel PCH: ALC892 Analog (hw:0,0)", "Built-in Audio", "HDA Intel PCH: ALC892 Analog (hw:0,0)", false},
        {1, "ALSA:USB Mic: Audio (hw:1,0)", "USB Microphone", "USB Mic: Audio (hw:1,0)", false},
        {2, "ALSA:default", "default", "default", true},
        {3, "JACK Audio Connection Kit:system", "system", "system", false},
        {4, "ALSA:HDA Intel PCH: ALC892 Analog (hw:0,0) #2", "Built-in Audio", "HDA Intel PCH: ALC892 Analog (hw:0,0)", false},
    };
    const auto withServer = describeDevices(system, server);
    const auto without = describeDevices(system, PulseSnapshot{});
    ASSERT_EQ(withServer.size(), system.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(withServer[c.index].uid, c.uid);
        EXPECT_EQ(without[c.index].uid, c.uid) << "the UID never depends on the server";
        EXPECT_EQ(withServer[c.index].name, c.withServer);
        EXPECT_EQ(without[c.index].name, c.without);
        EXPECT_EQ(withServer[c.index].isBluetooth, c.bluetooth);
        EXPECT_FALSE(without[c.index].isBluetooth);
    }
}

TEST(DeviceList, ServerChangesAreTheDevicesAndDefaultsThatDiffer) {
    PulseSnapshot base;
    base.connected = true;
    base.defaultSink = "speakers";
    base.defaultSource = "mic";
    base.sinks = {pulseDevice("speakers", "Speakers", 0, 0)};
    base.sources = {pulseDevice("mic", "Mic", 0, 0)};

    struct Case { const char* name; std::function<void(PulseSnapshot&)> edit; DeviceChange expected; };
    const Case cases[] = {
        {"nothing", [](PulseSnapshot&) {}, {}},
        {"description only", [](PulseSnapshot& s) { s.sinks[0].description = "Renamed"; }, {}},
        {"sink added", [](PulseSnapshot& s) { s.sinks.push_back(pulseDevice("usb", "USB", 1, 0)); }, {.listChanged = true}},
        {"source removed", [](PulseSnapshot& s) { s.sources.clear(); }, {.listChanged = true}},
        {"default sink", [](PulseSnapshot& s) { s.defaultSink = "usb"; }, {.defaultOutputChanged = true}},
        {"default source", [](PulseSnapshot& s) { s.defaultSource = "usb"; }, {.defaultInputChanged = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PulseSnapshot after = base;
        c.edit(after);
        const DeviceChange change = changeBetween(base, after);
        EXPECT_EQ(change.listChanged, c.expected.listChanged);
        EXPECT_EQ(change.defaultOutputChanged, c.expected.defaultOutputChanged);
        EXPECT_EQ(change.defaultInputChanged, c.expected.defaultInputChanged);
    }
}

TEST(DeviceList, BlockStampsStaySteadyThroughJitterAndRestartAfterAJump) {
    constexpr double rate = 48000;
    constexpr uint32_t frames = 480;  // 10 ms
    constexpr uint64_t block = 10'000'000;
    BlockClock clock(rate);
    const uint64_t origin = 5'000'000'000;
    const int64_t jitter[] = {0, 900'000, -700'000, 1'500'000, -1'200'000, 300'000};
    std::vector<uint64_t> stamps;
    for (size_t k = 0; k < std::size(jitter); ++k) stamps.push_back(clock.stamp(origin + k * block + jitter[k], frames));
    EXPECT_EQ(stamps[0], origin);
    for (size_t k = 1; k < stamps.size(); ++k) {
        SCOPED_TRACE(k);
        // Within a few tens of microseconds of a perfect timeline, while the reports wander by 1.5 ms.
        EXPECT_NEAR(static_cast<double>(stamps[k] - stamps[k - 1]), static_cast<double>(block), 40'000.0);
    }

    // An underrun: the device reports its block 100 ms late, and the stamps follow it from there.
    const uint64_t late = origin + std::size(jitter) * block + 100'000'000;
    EXPECT_EQ(clock.stamp(late, frames), late);
    EXPECT_NEAR(static_cast<double>(clock.stamp(late + block, frames)), static_cast<double>(late + block), 1.0);
}

TEST(DeviceList, WithoutASoundServerTheWatchStaysSilent) {
    test::TempFolder folder;
    const std::string address = "unix:" + (folder / "no-server").string();
    test::ScopedEnv server("PULSE_SERVER", address.c_str());
    int changes = 0;
    const uint64_t start = hostTimeNanos();
    {
        PulseMonitor monitor([&](const DeviceChange&) { ++changes; });
        EXPECT_FALSE(monitor.snapshot().connected);
        EXPECT_TRUE(monitor.snapshot().sinks.empty());
    }
    EXPECT_LT(hostTimeNanos() - start, 1'500'000'000u) << "a missing server must not hold up the start";
    EXPECT_EQ(changes, 0);
}

TEST(DeviceList, TheProgramsDeviceSystemAlwaysOffersTheNullDevice) {
    test::TempFolder folder;
    const std::string address = "unix:" + (folder / "no-server").string();
    test::ScopedEnv server("PULSE_SERVER", address.c_str());
    DeviceOutputHub hub(makePortAudioBackend(), 512);
    const auto outputs = hub.outputDevices();
    ASSERT_FALSE(outputs.empty());
    EXPECT_TRUE(outputs.back().isNull);
    for (size_t i = 0; i + 1 < outputs.size(); ++i) {
        EXPECT_FALSE(outputs[i].isNull);
        EXPECT_GT(outputs[i].outputChannels, 0u);
        EXPECT_FALSE(outputs[i].uid.empty());
    }
    for (const auto& input : hub.inputDevices()) EXPECT_GT(input.inputChannels, 0u);
    const auto fallback = hub.defaultOutputDevice();
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(std::any_of(outputs.begin(), outputs.end(), [&](const auto& d) { return d.id == fallback->id; }));
}

}  // namespace
}  // namespace tl
