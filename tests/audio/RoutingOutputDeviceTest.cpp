// Output device choice and engine routing over a device system whose devices the test sets: the
// stored choice present, absent or empty, device events that settle and are announced, a move
// that fails and is retried once, the simulated default and the engine registry.
#include <gtest/gtest.h>

#include <algorithm>

#include "DeviceTestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioOutputNode.h"
#include "audio/AudioSourceNode.h"
#include "audio/devices/DeviceOutputHub.h"
#include "audio/routing/AudioOutputDevice.h"
#include "platform/Defaults.h"
#include "platform/HostClock.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace tl {
namespace {

using test::FakeBackend;
using test::fakeDevice;

struct Routing {
    std::shared_ptr<FakeBackend::State> state = std::make_shared<FakeBackend::State>();
    std::unique_ptr<DeviceOutputHub> hub;
    std::vector<uint64_t> announcements;  // host times of "Tonalith.outputDeviceChanged"
    Observation observation;

    explicit Routing(std::optional<std::string> stored = std::nullopt, bool install = true) {
        state->devices = {fakeDevice("ALSA:Card", 44100, 2), fakeDevice("ALSA:USB", 48000, 2),
                          fakeDevice("ALSA:Mic", 48000, 0, 1)};
        state->defaultOutput = "ALSA:Card";
        if (stored)
            Defaults::standard().setString("OutputDeviceUID", *stored);
        else
            Defaults::standard().remove("OutputDeviceUID");
        hub = std::make_unique<DeviceOutputHub>(std::make_unique<FakeBackend>(state), 256);
        AudioOutputDevice::setHubForTesting(hub.get());
        if (install) AudioOutputDevice::install();
        observation = NotificationCenter::shared().observe(
            "Tonalith.outputDeviceChanged", [this](const Notification&) { announcements.push_back(hostTimeNanos()); });
    }
    ~Routing() { AudioOutputDevice::setHubForTesting(nullptr); }

    void systemReports(DeviceChange change) {
        std::function<void(const DeviceChange&)> handler;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            handler = state->handler;
        }
        handler(change);
    }
    void unplug(const std::string& uid) {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            std::erase_if(state->devices, [&](const DeviceDescription& d) { return d.uid == uid; });
        }
        systemReports({.listChanged = true});
    }
    void plugIn(DeviceDescription device) {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->devices.push_back(std::move(device));
        }
        systemReports({.listChanged = true});
    }
    void refuse(const std::string& uid, bool refusing) {
        std::lock_guard<std::mutex> guard(state->lock);
        if (refusing)
            state->refusing.insert(uid);
        else
            state->refusing.erase(uid);
    }
    bool awaitAnnouncements(size_t count, std::chrono::milliseconds timeout = 3s) {
        return runMainQueueUntil([&] { return announcements.size() >= count; }, timeout);
    }
    uint32_t idOf(const std::string& uid) const {
        for (const auto& device : hub->outputDevices())
            if (device.uid == uid) return device.id;
        return 0;
    }
    std::string currentUid() const { return hub->currentOutputDevice().value_or(AudioDeviceInfo{}).uid; }

    std::shared_ptr<AudioEngine> runningEngine() {
        auto engine = std::make_shared<AudioEngine>(*hub);
        engine->mainMixerNode();
        engine->start();
        return engine;
    }
};

std::shared_ptr<AudioSourceNode> silentSource(std::optional<AudioFormat> format = std::nullopt) {
    return std::make_shared<AudioSourceNode>(
        [](bool& isSilence, const AudioTime&, uint32_t, float* const*, uint32_t) {
            isSilence = true;
            return 0;
        },
        format);
}

TEST(OutputRouting, ListsPlayableDevicesAndReadsTheStoredChoiceAsPresentOrNot) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool chosen;  // chosenOutputDeviceID answers USB
        const char* startsOn;
    };
    const Case cases[] = {
        {"no key: the default", std::nullopt, false, "ALSA:Card"},
        {"empty string: the default", std::string(), false, "ALSA:Card"},
        {"present device", std::string("ALSA:USB"), true, "ALSA:USB"},
        {"unplugged device: the default", std::string("ALSA:Gone"), false, "ALSA:Card"},
        {"a microphone cannot be chosen for output", std::string("ALSA:Mic"), false, "ALSA:Card"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Routing r(c.stored);
        const auto list = AudioOutputDevice::outputDeviceList();
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0], (AudioOutputDevice::Device{r.idOf("ALSA:Card"), "ALSA:Card", "ALSA:Card speakers"}));
        EXPECT_EQ(list[1].uid, "ALSA:USB");
        EXPECT_EQ(list[2].uid, "null") << "the silent device comes last";
        EXPECT_EQ(AudioOutputDevice::chosenOutputDeviceID(), c.chosen ? std::optional(r.idOf("ALSA:USB")) : std::nullopt);
        EXPECT_EQ(AudioOutputDevice::defaultOutputDeviceID(), r.idOf("ALSA:Card"));

        auto engine = r.runningEngine();
        EXPECT_EQ(r.currentUid(), c.startsOn);
        EXPECT_EQ(AudioOutputDevice::engineCurrentDevice(*engine), r.idOf(c.startsOn));
        engine->stop();
    }
}

TEST(OutputRouting, NoRealDefaultDeviceMeansNoDefaultId) {
    Routing r;
    r.state->devices.clear();
    r.state->defaultOutput.reset();
    EXPECT_EQ(AudioOutputDevice::defaultOutputDeviceID(), std::nullopt);
    EXPECT_EQ(AudioOutputDevice::currentOutputDeviceName(), std::nullopt);
    auto engine = r.runningEngine();
    EXPECT_EQ(r.currentUid(), "null") << "the stream still plays, silently";
    engine->stop();
}

TEST(OutputRouting, ChoosingMovesTheStreamAndAnnouncesAtOnceButLeavesADeviceAlreadyInUse) {
    Routing r;
    test::RecordingClient listener;
    auto engine = r.runningEngine();
    r.hub->addClient(&listener);
    const auto noticesNow = [&] {
        const auto events = listener.events();
        return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.isNotice; });
    };
    const auto before = noticesNow();

    AudioOutputDevice::chooseOutputDevice("ALSA:Card");  // where it already plays
    EXPECT_EQ(r.announcements.size(), 1u) << "announced before chooseOutputDevice returns";
    EXPECT_EQ(noticesNow(), before) << "the stream did not restart";

    AudioOutputDevice::chooseOutputDevice("ALSA:USB");
    EXPECT_EQ(r.announcements.size(), 2u);
    EXPECT_EQ(Defaults::standard().stringValue("OutputDeviceUID"), "ALSA:USB");
    EXPECT_EQ(r.currentUid(), "ALSA:USB");
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(engine->outputFormat(), AudioFormat::stereo(48000));
    EXPECT_EQ(noticesNow(), before + 1);

    AudioOutputDevice::chooseOutputDevice("");
    EXPECT_EQ(r.currentUid(), "ALSA:Card");
    EXPECT_TRUE(r.hub->isFollowingDefaultOutput());
    // No second announcement arrives later from the routing's own post.
    runMainQueueUntil([] { return false; }, 500ms);
    EXPECT_EQ(r.announcements.size(), 3u);
    r.hub->removeClient(&listener);
    engine->stop();
}

TEST(OutputRouting, AnUnpluggedChoiceFallsBackToTheDefaultAndIsTakenUpAgainWhenItReturns) {
    Routing r(std::string("ALSA:USB"));
    auto engine = r.runningEngine();
    ASSERT_EQ(r.currentUid(), "ALSA:USB");
    const DeviceDescription usb = r.state->devices[1];

    const uint64_t gone = hostTimeNanos();
    r.unplug("ALSA:USB");
    ASSERT_TRUE(r.awaitAnnouncements(1));
    EXPECT_GE(r.announcements[0] - gone, 290'000'000u) << "moved before the event settled";
    EXPECT_EQ(r.currentUid(), "ALSA:Card");
    EXPECT_TRUE(engine->isRunning());

    r.plugIn(usb);
    ASSERT_TRUE(r.awaitAnnouncements(2));
    EXPECT_EQ(r.currentUid(), "ALSA:USB");
    runMainQueueUntil([] { return false; }, 500ms);
    EXPECT_EQ(r.announcements.size(), 2u) << "one announcement per event";
    engine->stop();
}

TEST(OutputRouting, AChoiceMissingAtLaunchIsTakenUpWhenTheDeviceAppears) {
    Routing r(std::string("ALSA:Later"));
    auto engine = r.runningEngine();
    EXPECT_EQ(r.currentUid(), "ALSA:Card");
    r.plugIn(fakeDevice("ALSA:Later", 96000, 2));
    ASSERT_TRUE(r.awaitAnnouncements(1));
    EXPECT_EQ(r.currentUid(), "ALSA:Later");
    EXPECT_EQ(engine->outputFormat(), AudioFormat::stereo(96000));
    engine->stop();
}

TEST(OutputRouting, AStreamThatCannotMoveIsRetriedOnceASecondLater) {
    struct Case {
        const char* name;
        bool opensByTheRetry;
    };
    for (const Case c : {Case{"the device opens by then", true}, Case{"it still will not open", false}}) {
        SCOPED_TRACE(c.name);
        Routing r(std::string("ALSA:USB"));
        auto engine = r.runningEngine();
        r.refuse("ALSA:Card", true);
        testing::internal::CaptureStderr();
        r.unplug("ALSA:USB");
        ASSERT_TRUE(r.awaitAnnouncements(1));
        EXPECT_EQ(r.currentUid(), "null") << "the default would not open";
        if (c.opensByTheRetry) r.refuse("ALSA:Card", false);
        const uint64_t settled = hostTimeNanos();
        runMainQueueUntil([&] { return r.currentUid() == "ALSA:Card"; }, 2500ms);
        const uint64_t waited = hostTimeNanos() - settled;
        runMainQueueUntil([] { return false; }, c.opensByTheRetry ? 0ms : 1500ms);
        const std::string log = testing::internal::GetCapturedStderr();

        const auto count = [&](const std::string& text) {
            size_t n = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("Tonalith: output engine did not restart on the new device (the output device ALSA:Card "
                        "speakers did not open) \u2014 retrying"),
                  1u)
            << log;
        if (c.opensByTheRetry) {
            EXPECT_EQ(r.currentUid(), "ALSA:Card");
            EXPECT_GE(waited, 900'000'000u) << "the retry waits a second";
            EXPECT_EQ(count("still stopped"), 0u);
        } else {
            EXPECT_EQ(r.currentUid(), "null");
            EXPECT_EQ(count("Tonalith: output engine still stopped: the output device ALSA:Card speakers did not open"), 1u)
                << "one retry, no more";
        }
        engine->stop();
    }
}

TEST(OutputRouting, TheSimulatedDefaultStandsInForTheSystemDefault) {
    Routing r;
    auto engine = r.runningEngine();
    AudioOutputDevice::setSimulatedDefaultOutputDevice(r.idOf("ALSA:USB"));
    EXPECT_TRUE(r.announcements.empty()) << "a simulated change settles first";
    ASSERT_TRUE(r.awaitAnnouncements(1));
    EXPECT_EQ(AudioOutputDevice::defaultOutputDeviceID(), r.idOf("ALSA:USB"));
    EXPECT_EQ(r.currentUid(), "ALSA:USB");
    EXPECT_EQ(AudioOutputDevice::engineDeviceNames(), std::vector<std::string>{"ALSA:USB speakers"});

    // A stored choice still wins over it.
    AudioOutputDevice::chooseOutputDevice("ALSA:Card");
    EXPECT_EQ(r.currentUid(), "ALSA:Card");
    AudioOutputDevice::chooseOutputDevice("");
    EXPECT_EQ(r.currentUid(), "ALSA:USB");

    AudioOutputDevice::setSimulatedDefaultOutputDevice(std::nullopt);
    ASSERT_TRUE(r.awaitAnnouncements(4));
    EXPECT_EQ(r.currentUid(), "ALSA:Card");
    EXPECT_TRUE(r.hub->isFollowingDefaultOutput());
    engine->stop();
}

TEST(OutputRouting, OfflineEnginesAreRegisteredButNeverRouted) {
    Routing r;
    auto live = r.runningEngine();
    Defaults::standard().setString("OutputDeviceUID", "ALSA:USB");  // stored, not yet applied

    auto offline = std::make_shared<AudioEngine>(*r.hub);
    offline->enableManualRenderingMode(AudioFormat::stereo(22050), 256);
    offline->mainMixerNode();
    offline->start();
    EXPECT_EQ(r.currentUid(), "ALSA:Card") << "an offline start moves no stream";
    EXPECT_EQ(AudioOutputDevice::registeredEngineCount(), 2u);
    EXPECT_EQ(AudioOutputDevice::engineCurrentDevice(*offline), std::nullopt);
    EXPECT_EQ(AudioOutputDevice::engineDeviceNames(), std::vector<std::string>{"ALSA:Card speakers"});

    // An engine on a stream of its own is not the routing's business.
    DeviceOutputHub other(nullptr, 256);
    auto elsewhere = std::make_shared<AudioEngine>(other);
    elsewhere->start();
    EXPECT_EQ(AudioOutputDevice::registeredEngineCount(), 2u);
    elsewhere->stop();

    offline->stop();
    offline.reset();
    EXPECT_EQ(AudioOutputDevice::registeredEngineCount(), 1u) << "a freed engine drops out";
    live->stop();
}

TEST(OutputRouting, StoppedEnginesAreReconnectedWithTheDeviceFormat) {
    Routing r;
    auto engine = std::make_shared<AudioEngine>(*r.hub);
    auto source = silentSource();
    engine->attach(source);
    engine->connect(source, engine->outputNode(), 0, 0, AudioFormat::mono(22050));

    engine->start();  // the routing start matches the connection before the engine runs
    EXPECT_EQ(engine->busFormat(*source, 0, true), AudioFormat::stereo(44100));
    EXPECT_EQ(AudioOutputDevice::enginesWithFormatMismatch(), 0u);
    engine->stop();

    engine->connect(source, engine->outputNode(), 0, 0, AudioFormat::mono(22050));
    EXPECT_EQ(AudioOutputDevice::enginesWithFormatMismatch(), 1u);
    AudioOutputDevice::chooseOutputDevice("ALSA:USB");
    EXPECT_EQ(engine->busFormat(*source, 0, true), AudioFormat::stereo(48000));
    EXPECT_EQ(AudioOutputDevice::enginesWithFormatMismatch(), 0u);
    EXPECT_FALSE(engine->isRunning()) << "a stopped engine stays stopped";
}

TEST(OutputRouting, ADeviceThatWillNotOpenAtAStartIsLoggedAndTheEngineStillStarts) {
    Routing r(std::string("ALSA:USB"), /*install*/ false);
    r.refuse("ALSA:USB", true);
    testing::internal::CaptureStderr();
    AudioOutputDevice::install();
    auto engine = r.runningEngine();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[OutputDevice] could not set device " + std::to_string(r.idOf("ALSA:USB")) +
                       " on an engine (status -1)"),
              std::string::npos)
        << log;
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(r.currentUid(), "ALSA:Card");
    engine->stop();
}

}  // namespace
}  // namespace tl
