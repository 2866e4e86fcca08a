#include "audio/routing/AudioOutputDevice.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "audio/AudioEngine.h"
#include "audio/AudioOutputNode.h"
#include "audio/OutputHub.h"
#include "audio/devices/AudioDevices.h"
#include "platform/Defaults.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

namespace tl {
namespace {

constexpr const char* component = "OutputDevice";
constexpr auto settleDelay = std::chrono::milliseconds(300);
constexpr auto retryDelay = std::chrono::milliseconds(1000);

// Engines that started through the routing, held weakly: a freed engine drops out by itself.
struct EngineRegistry {
    std::mutex lock;  // held only while the list is read or added to
    std::vector<std::weak_ptr<AudioEngine>> engines;
};

EngineRegistry& engineRegistry() {
    static auto* registry = new EngineRegistry;  // never destroyed: engines may start while statics go
    return *registry;
}

std::atomic<OutputHub*> testHub{nullptr};

std::mutex simulatedLock;
std::optional<uint32_t> simulatedDefault;

// Main thread only: true while this routing posts its own change notice, which its own
// observer must not take for a device event.
bool postingOwnNotice = false;

std::vector<std::shared_ptr<AudioEngine>> registeredEngines() {
    std::vector<std::shared_ptr<AudioEngine>> engines;
    EngineRegistry& registry = engineRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (const auto& weak : registry.engines)
        if (auto engine = weak.lock()) engines.push_back(std::move(engine));
    return engines;
}

// The format the engine's output renders at: the stream's for a live engine (a stopped engine
// hears of a new device only when it next joins the stream), else the offline format.
AudioFormat deviceSideFormat(AudioEngine& engine) {
    if (engine.isInManualRenderingMode()) return engine.outputFormat();
    return engine.outputHub().format();
}

void registerEngine(AudioEngine& engine) {
    std::weak_ptr<AudioEngine> weak = engine.weak_from_this();
    // An engine not owned by a shared pointer cannot be held weakly; it is routed but not listed.
    if (weak.expired()) return;
    EngineRegistry& registry = engineRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::erase_if(registry.engines, [](const std::weak_ptr<AudioEngine>& entry) { return entry.expired(); });
    for (const auto& entry : registry.engines)
        if (!entry.owner_before(weak) && !weak.owner_before(entry)) return;
    registry.engines.push_back(std::move(weak));
}

// Where the stream should play: a device and whether it is reached by following the default.
struct Target {
    uint32_t id = 0;
    bool followsDefault = false;
};

std::optional<AudioDeviceInfo> listedOutput(uint32_t id) {
    for (const auto& device : AudioOutputDevice::hub().outputDevices())
        if (device.id == id) return device;
    return std::nullopt;
}

std::optional<Target> resolveTarget() {
    if (auto chosen = AudioOutputDevice::chosenOutputDeviceID()) return Target{*chosen, false};
    if (auto simulated = AudioOutputDevice::simulatedDefaultOutputDevice(); simulated && listedOutput(*simulated))
        return Target{*simulated, false};
    if (auto fallback = AudioOutputDevice::defaultOutputDeviceID()) return Target{*fallback, true};
    return std::nullopt;
}

bool streamIsOn(uint32_t id) {
    const auto current = AudioOutputDevice::hub().currentOutputDevice();
    return current && current->id == id;
}

std::string deviceLabel(uint32_t id) {
    if (auto name = AudioOutputDevice::deviceStringProperty(id, AudioOutputDevice::DeviceString::name)) return *name;
    return "device " + std::to_string(id);
}

std::string whyNotOn(uint32_t id) { return "the output device " + deviceLabel(id) + " did not open"; }

// Puts the stream on the target. The hub keeps a chosen device in mind while it is unplugged and
// follows the default otherwise; asking again for the device it is on changes nothing audible.
bool moveStream(const Target& target) {
    AudioOutputDevice::hub().setOutputDevice(target.followsDefault ? 0 : target.id);
    return streamIsOn(target.id);
}

// With no device to go to, a stream that still holds an earlier choice is told to follow the
// default again, so the person's "system default" holds once a default appears.
void followDefaultWhenNothingIsChosen() {
    OutputHub& hub = AudioOutputDevice::hub();
    const auto stored = Defaults::standard().stringValue(AudioOutputDevice::outputDeviceUIDKey);
    if ((!stored || stored->empty()) && !AudioOutputDevice::simulatedDefaultOutputDevice() &&
        !hub.isFollowingDefaultOutput())
        hub.setOutputDevice(0);
}

void logCouldNotSet(uint32_t id) {
    // The hub gives no status code of its own and has logged the device's own error.
    log(component, "could not set device " + std::to_string(id) + " on an engine (status -1)");
}

bool anyLiveEngineRunning() {
    for (const auto& engine : registeredEngines())
        if (engine->isRunning() && !engine->isInManualRenderingMode()) return true;
    return false;
}

void retryEngineStart() {
    if (!anyLiveEngineRunning()) return;  // nothing plays any more
    const auto target = resolveTarget();
    if (!target || streamIsOn(target->id)) return;  // it got there meanwhile
    if (!moveStream(*target)) logLine("Tonalith: output engine still stopped: " + whyNotOn(target->id));
}

void postOwnNotice() {
    postingOwnNotice = true;
    struct Reset {
        ~Reset() { postingOwnNotice = false; }
    } reset;
    NotificationCenter::shared().post(outputDeviceChangedNotification);
}

void deviceChangeSettled() {
    AudioOutputDevice::rerouteAllEngines();
    postOwnNotice();
}

// The start hook: every engine start in the process runs this first, on the starting thread.
void startOnChosenOutput(AudioEngine& engine) {
    // An engine on a stream of its own (tests) is no business of the routing.
    if (&engine.outputHub() != &AudioOutputDevice::hub()) return;
    AudioOutputDevice::routeEngineToChosenOutput(engine);
    AudioOutputDevice::matchOutputFormat(engine);
    registerEngine(engine);
}

void installDeviceListeners() {
    // The hub hears the device system, settles each event for 0.3 s and then posts the change;
    // the choice is checked again right after, so a chosen device that was missing at launch is
    // taken up when it appears, and a move that failed is retried.
    static Observation* observation = new Observation(NotificationCenter::shared().observe(
        outputDeviceChangedNotification, [](const Notification&) {
            if (postingOwnNotice) return;
            AudioOutputDevice::rerouteAllEngines();
        }));
    (void)observation;
}

}  // namespace

OutputHub& AudioOutputDevice::hub() {
    if (OutputHub* hub = testHub.load()) return *hub;
    return OutputHub::shared();
}

void AudioOutputDevice::setHubForTesting(OutputHub* hub) { testHub.store(hub); }

void AudioOutputDevice::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        AudioEngine::addStartHook(&startOnChosenOutput);
        installDeviceListeners();
        if (const auto target = resolveTarget()) {
            if (!moveStream(*target)) logCouldNotSet(target->id);
        }
    });
}

void AudioOutputDevice::startFollowing() {
    static bool started = false;
    if (started) return;
    started = true;
    install();
    afterOnMain(std::chrono::seconds(3), [] { scheduleDeviceChange(); });
}

void AudioOutputDevice::chooseOutputDevice(const std::string& uid) {
    Defaults::standard().setString(outputDeviceUIDKey, uid);
    syncOnMain([] {
        rerouteAllEngines();
        postOwnNotice();
    });
}

std::vector<AudioOutputDevice::Device> AudioOutputDevice::outputDeviceList() {
    std::vector<Device> list;
    for (const auto& device : hub().outputDevices()) {
        if (device.outputChannels == 0 || device.uid.empty() || device.name.empty()) continue;
        list.push_back({device.id, device.uid, device.name});
    }
    return list;
}

std::optional<uint32_t> AudioOutputDevice::chosenOutputDeviceID() {
    const auto stored = Defaults::standard().stringValue(outputDeviceUIDKey);
    if (!stored || stored->empty()) return std::nullopt;
    for (const auto& device : outputDeviceList())
        if (device.uid == *stored) return device.id;
    return std::nullopt;
}

std::optional<uint32_t> AudioOutputDevice::defaultOutputDeviceID() {
    if (auto simulated = simulatedDefaultOutputDevice()) return simulated;
    const auto device = hub().defaultOutputDevice();
    // The silent null device is what the hub falls back to when the system has no default.
    if (!device || device->isNull || device->id == 0) return std::nullopt;
    return device->id;
}

std::optional<uint32_t> AudioOutputDevice::engineCurrentDevice(AudioEngine& engine) {
    if (engine.isInManualRenderingMode()) return std::nullopt;
    const auto current = engine.outputHub().currentOutputDevice();
    if (!current || current->id == 0) return std::nullopt;
    return current->id;
}

std::optional<std::string> AudioOutputDevice::deviceStringProperty(uint32_t deviceId, DeviceString which) {
    const auto device = listedOutput(deviceId);
    if (!device) return std::nullopt;
    const std::string& text = which == DeviceString::uid ? device->uid : device->name;
    if (text.empty()) return std::nullopt;
    return text;
}

void AudioOutputDevice::routeEngineToChosenOutput(AudioEngine& engine) {
    if (engine.isInManualRenderingMode()) return;
    const auto target = resolveTarget();
    if (!target) {
        followDefaultWhenNothingIsChosen();
        return;
    }
    if (!moveStream(*target)) logCouldNotSet(target->id);
    matchOutputFormat(engine);
}

void AudioOutputDevice::matchOutputFormat(AudioEngine& engine) {
    if (engine.isRunning()) return;
    const AudioFormat output = deviceSideFormat(engine);
    if (!(output.sampleRate > 0) || output.channelCount == 0) return;
    const std::shared_ptr<AudioNode> outputNode = engine.outputNode();
    const auto source = engine.inputConnectionPoint(outputNode, 0);
    if (!source || !source->node) return;
    const AudioFormat delivered = engine.busFormat(*source->node, source->bus, true);
    if (delivered.sampleRate == output.sampleRate && delivered.channelCount == output.channelCount) return;
    try {
        engine.disconnectNodeOutput(source->node, source->bus);
        engine.connect(source->node, outputNode, source->bus, 0, output);
    } catch (const Error& error) {
        log(component, std::string("could not match an engine's output format: ") + error.what());
    }
}

void AudioOutputDevice::rerouteAllEngines() {
    const auto engines = registeredEngines();
    const auto target = resolveTarget();
    bool moved = true;
    if (target)
        moved = moveStream(*target);
    else
        followDefaultWhenNothingIsChosen();
    // The stream has restarted under the running engines (they hear of a new format from it);
    // stopped ones are matched to the device now rather than at their next start.
    for (const auto& engine : engines)
        if (!engine->isInManualRenderingMode() && !engine->isRunning()) matchOutputFormat(*engine);
    if (moved) return;
    if (!anyLiveEngineRunning()) {
        logCouldNotSet(target->id);
        return;
    }
    logLine("Tonalith: output engine did not restart on the new device (" + whyNotOn(target->id) + ") — retrying");
    afterOnMain(retryDelay, &retryEngineStart);
}

void AudioOutputDevice::scheduleDeviceChange() { afterOnMain(settleDelay, &deviceChangeSettled); }

size_t AudioOutputDevice::registeredEngineCount() { return registeredEngines().size(); }

size_t AudioOutputDevice::enginesWithFormatMismatch() {
    size_t count = 0;
    for (const auto& engine : registeredEngines()) {
        const AudioFormat output = deviceSideFormat(*engine);
        if (!(output.sampleRate > 0)) continue;
        const auto source = engine->inputConnectionPoint(std::shared_ptr<AudioNode>(engine->outputNode()), 0);
        if (!source || !source->node) continue;
        const AudioFormat delivered = engine->busFormat(*source->node, source->bus, true);
        if (delivered.sampleRate != output.sampleRate || delivered.channelCount != output.channelCount) ++count;
    }
    return count;
}

std::vector<std::string> AudioOutputDevice::engineDeviceNames() {
    std::vector<std::string> names;
    for (const auto& engine : registeredEngines()) {
        const auto device = engineCurrentDevice(*engine);
        if (!device) continue;
        if (auto name = deviceStringProperty(*device, DeviceString::name)) names.push_back(*name);
    }
    return names;
}

std::optional<uint32_t> AudioOutputDevice::simulatedDefaultOutputDevice() {
    std::lock_guard<std::mutex> guard(simulatedLock);
    return simulatedDefault;
}

void AudioOutputDevice::setSimulatedDefaultOutputDevice(std::optional<uint32_t> deviceId) {
    {
        std::lock_guard<std::mutex> guard(simulatedLock);
        simulatedDefault = deviceId;
    }
    scheduleDeviceChange();
}

bool AudioOutputDevice::isBluetoothOutput() {
    if (bluetoothOutputForcedForTesting()) return true;
    auto id = chosenOutputDeviceID();
    if (!id) id = defaultOutputDeviceID();
    if (!id) return false;
    const auto device = listedOutput(*id);
    return device && device->isBluetooth;
}

std::optional<std::string> AudioOutputDevice::currentOutputDeviceName() {
    auto id = chosenOutputDeviceID();
    if (!id) id = defaultOutputDeviceID();
    if (!id) return std::nullopt;
    return deviceStringProperty(*id, DeviceString::name);
}

std::optional<std::string> AudioOutputDevice::currentOutputDeviceUID() {
    auto id = chosenOutputDeviceID();
    if (!id) id = defaultOutputDeviceID();
    if (!id) return std::nullopt;
    return deviceStringProperty(*id, DeviceString::uid);
}

}  // namespace tl
