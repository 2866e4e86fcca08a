#include "audio/OutputHub.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "audio/devices/CaptureStream.h"
#include "audio/devices/DeviceOutputHub.h"
#include "audio/devices/NullDevice.h"
#include "audio/devices/PortAudioBackend.h"
#include "foundation/OutputBufferFrames.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

namespace tl {
namespace {

constexpr const char* component = "OutputHub";
constexpr auto settleDelay = std::chrono::milliseconds(300);
constexpr uint32_t minimumFrames = 16;
constexpr uint32_t maximumFrames = 8192;
constexpr double fallbackRate = 48000;

AudioFormat streamFormatFor(const DeviceDescription& device) {
    const double rate = device.defaultSampleRate > 0 ? device.defaultSampleRate : fallbackRate;
    return {rate, std::clamp<uint32_t>(device.outputChannels, 1, 2)};
}

bool nullDeviceAsked() {
    const char* value = std::getenv("TONALITH_AUDIO_DEVICE");
    return value && std::strcmp(value, "null") == 0;
}

DeviceOutputHub& sharedHub() {
    // Never destroyed: engines owned by other statics may still leave the hub while the process exits.
    static DeviceOutputHub* hub = [] {
        std::unique_ptr<DeviceBackend> backend;
        if (!nullDeviceAsked()) backend = makePortAudioBackend();
        const uint32_t frames = launchOutputBufferFrames().value_or(preferredOutputBufferFrames());
        return new DeviceOutputHub(std::move(backend), frames);
    }();
    return *hub;
}

}  // namespace

OutputHub& OutputHub::shared() { return sharedHub(); }

InputCapture& sharedInputCapture() { return sharedHub().inputCapture(); }

// Lets delayed work and device-system threads reach the hub only while it exists.
struct DeviceOutputHub::Life {
    std::mutex lock;
    DeviceOutputHub* hub = nullptr;
};

DeviceOutputHub::DeviceOutputHub(std::unique_ptr<DeviceBackend> backend, uint32_t bufferFrames)
    : backend_(std::move(backend)), life_(std::make_shared<Life>()) {
    life_->hub = this;
    if (backend_) {
        std::weak_ptr<Life> weak = life_;
        backend_->setChangeHandler([weak](const DeviceChange& change) {
            if (auto life = weak.lock()) scheduleSettle(life, change);
        });
    }
    const DeviceDescription target = resolveTarget();
    const uint32_t frames = std::clamp(bufferFrames, minimumFrames, maximumFrames);
    const AudioFormat format = streamFormatFor(target);
    renderer_.prepare(format, frames);
    publish(target, format, frames, target.defaultOutputLatency);
    input_ = std::make_unique<DeviceInputCapture>(*this, control_);
}

DeviceOutputHub::~DeviceOutputHub() {
    {
        std::lock_guard<std::mutex> guard(life_->lock);
        life_->hub = nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(control_);
    input_.reset();
    closeStream();
    backend_.reset();
}

// ---- clients ----

void DeviceOutputHub::addClient(OutputClient* client) {
    if (!client) return;
    std::lock_guard<std::recursive_mutex> guard(control_);
    if (std::find(clients_.begin(), clients_.end(), client) != clients_.end()) return;
    client->outputFormatChanged(format(), bufferFrames());
    clients_.push_back(client);
    renderer_.setClients(clients_);
    startIfNeeded();
}

void DeviceOutputHub::removeClient(OutputClient* client) {
    std::lock_guard<std::recursive_mutex> guard(control_);
    const auto found = std::find(clients_.begin(), clients_.end(), client);
    if (found == clients_.end()) return;
    clients_.erase(found);
    renderer_.setClients(clients_);  // returns once the render thread has let go of the client
    if (clients_.empty() && !reopening_) closeStream();
}

// ---- format and block size ----

AudioFormat DeviceOutputHub::format() const {
    return format_.load();
}

uint32_t DeviceOutputHub::bufferFrames() const { return bufferFrames_.load(std::memory_order_acquire); }

double DeviceOutputHub::presentationLatency() const { return latency_.load(std::memory_order_acquire); }

uint32_t DeviceOutputHub::setBufferFrames(uint32_t frames) {
    std::lock_guard<std::recursive_mutex> guard(control_);
    if (frames == 0) return bufferFrames();
    frames = std::clamp(frames, minimumFrames, maximumFrames);
    if (frames == bufferFrames()) return frames;
    const DeviceDescription device = deviceWithUid(currentUid_).value_or(resolveTarget());
    if (!stream_) {
        // Nothing renders: the size applies when the stream next opens. Clients waiting for a
        // reopen still hear of it before their next render.
        const AudioFormat format = streamFormatFor(device);
        renderer_.prepare(format, frames);
        publish(device, format, frames, presentationLatency());
        tellClients(format, frames);
        return frames;
    }
    moveTo(device, frames, /*restoreOnFailure*/ true);
    return bufferFrames();
}

void DeviceOutputHub::publish(const DeviceDescription& device, const AudioFormat& format, uint32_t frames,
                              double latency) {
    currentUid_ = device.uid;
    format_.store(format);
    bufferFrames_.store(frames, std::memory_order_release);
    latency_.store(latency, std::memory_order_release);
}

void DeviceOutputHub::tellClients(const AudioFormat& format, uint32_t frames) {
    // A client may add or remove clients from inside its notice (an engine restarting itself), so
    // walk a copy and skip any that left meanwhile.
    const std::vector<OutputClient*> snapshot = clients_;
    for (OutputClient* client : snapshot)
        if (std::find(clients_.begin(), clients_.end(), client) != clients_.end())
            client->outputFormatChanged(format, frames);
}

// ---- the stream ----

void DeviceOutputHub::startIfNeeded() {
    if (stream_ || reopening_ || clients_.empty()) return;
    reopening_ = true;
    const DeviceDescription target = resolveTarget();
    if (!openStream(target, bufferFrames()) && target.uid != nullDeviceUid)
        openStream(nullDeviceDescription(), bufferFrames());
    reopening_ = false;
    if (clients_.empty()) closeStream();
}

void DeviceOutputHub::closeStream() {
    if (!stream_) return;
    stream_->stop();
    stream_.reset();
}

bool DeviceOutputHub::moveTo(const DeviceDescription& target, uint32_t frames, bool restoreOnFailure) {
    const auto previous = deviceWithUid(currentUid_);
    const uint32_t previousFrames = bufferFrames();
    reopening_ = true;
    closeStream();
    bool moved = true;
    if (clients_.empty()) {
        const AudioFormat format = streamFormatFor(target);
        renderer_.prepare(format, frames);
        publish(target, format, frames, target.defaultOutputLatency);
    } else if (!openStream(target, frames)) {
        moved = false;
        const bool restored = restoreOnFailure && previous && openStream(*previous, previousFrames);
        if (!restored && target.uid != nullDeviceUid) openStream(nullDeviceDescription(), previousFrames);
    }
    reopening_ = false;
    if (clients_.empty()) closeStream();
    return moved;
}

bool DeviceOutputHub::openStream(const DeviceDescription& device, uint32_t frames) {
    const AudioFormat format = streamFormatFor(device);
    std::unique_ptr<OutputStream> stream;
    try {
        if (device.uid == nullDeviceUid || !backend_)
            stream = std::make_unique<NullOutputStream>(renderer_, format.channelCount, format.sampleRate, frames);
        else
            stream = backend_->openOutput(device, format.sampleRate, format.channelCount, frames, renderer_);
    } catch (const Error& error) {
        log(component, error.what());
        return false;
    }
    const bool changed = device.uid != currentUid_ || format != this->format() || frames != bufferFrames();
    renderer_.prepare(format, frames);
    publish(device, format, frames, stream->latency());
    if (changed) tellClients(format, frames);
    if (clients_.empty()) return true;  // everyone left while hearing of the change
    try {
        stream->start();
    } catch (const Error& error) {
        log(component, error.what());
        return false;
    }
    stream_ = std::move(stream);
    return true;
}

// ---- devices ----

std::vector<DeviceDescription> DeviceOutputHub::systemDevices() const {
    return backend_ ? backend_->devices() : std::vector<DeviceDescription>{};
}

std::optional<DeviceDescription> DeviceOutputHub::deviceWithUid(const std::string& uid) const {
    if (uid == nullDeviceUid) return nullDeviceDescription();
    for (auto& device : systemDevices())
        if (device.uid == uid) return device;
    return std::nullopt;
}

DeviceDescription DeviceOutputHub::resolveTarget() const {
    if (!chosenUid_.empty())
        if (auto chosen = deviceWithUid(chosenUid_); chosen && chosen->outputChannels > 0) return *chosen;
    if (backend_)
        if (auto uid = backend_->defaultOutputUid())
            if (auto device = deviceWithUid(*uid); device && device->outputChannels > 0) return *device;
    return nullDeviceDescription();
}

AudioDeviceInfo DeviceOutputHub::infoFor(const DeviceDescription& device) const {
    AudioDeviceInfo info;
    info.id = deviceIdForUid(device.uid);
    info.uid = device.uid;
    info.name = device.name;
    info.outputChannels = device.outputChannels;
    info.inputChannels = device.inputChannels;
    info.defaultSampleRate = device.defaultSampleRate;
    info.isBluetooth = device.isBluetooth || (device.outputChannels > 0 && bluetoothOutputForcedForTesting());
    info.isNull = device.uid == nullDeviceUid;
    return info;
}

std::vector<AudioDeviceInfo> DeviceOutputHub::outputDevices() const {
    std::lock_guard<std::recursive_mutex> guard(control_);
    std::vector<AudioDeviceInfo> list;
    for (const auto& device : systemDevices())
        if (device.outputChannels > 0) list.push_back(infoFor(device));
    list.push_back(infoFor(nullDeviceDescription()));
    return list;
}

std::vector<AudioDeviceInfo> DeviceOutputHub::inputDevices() const {
    std::lock_guard<std::recursive_mutex> guard(control_);
    std::vector<AudioDeviceInfo> list;
    for (const auto& device : systemDevices())
        if (device.inputChannels > 0) list.push_back(infoFor(device));
    return list;
}

std::optional<AudioDeviceInfo> DeviceOutputHub::defaultOutputDevice() const {
    std::lock_guard<std::recursive_mutex> guard(control_);
    if (backend_)
        if (auto uid = backend_->defaultOutputUid())
            if (auto device = deviceWithUid(*uid); device && device->outputChannels > 0) return infoFor(*device);
    return infoFor(nullDeviceDescription());
}

std::optional<AudioDeviceInfo> DeviceOutputHub::defaultInputDevice() const {
    std::lock_guard<std::recursive_mutex> guard(control_);
    if (backend_)
        if (auto uid = backend_->defaultInputUid())
            if (auto device = deviceWithUid(*uid); device && device->inputChannels > 0) return infoFor(*device);
    return std::nullopt;
}

std::optional<AudioDeviceInfo> DeviceOutputHub::currentOutputDevice() const {
    std::lock_guard<std::recursive_mutex> guard(control_);
    if (auto device = deviceWithUid(currentUid_)) return infoFor(*device);
    return std::nullopt;  // it went away and the stream has not moved yet
}

bool DeviceOutputHub::isFollowingDefaultOutput() const {
    std::lock_guard<std::recursive_mutex> guard(control_);
    return chosenUid_.empty();
}

bool DeviceOutputHub::setOutputDevice(uint32_t deviceId) {
    std::lock_guard<std::recursive_mutex> guard(control_);
    if (deviceId == 0) {
        chosenUid_.clear();
        const DeviceDescription target = resolveTarget();
        if (target.uid != currentUid_) moveTo(target, bufferFrames(), /*restoreOnFailure*/ false);
        return true;
    }
    std::optional<DeviceDescription> target;
    for (const auto& info : outputDevices())
        if (info.id == deviceId) target = deviceWithUid(info.uid);
    if (!target) return false;
    if (target->uid != currentUid_) {
        if (stream_) {
            if (!moveTo(*target, bufferFrames(), /*restoreOnFailure*/ true)) return false;
        } else {
            // Nothing plays: make sure the device opens before it is taken.
            if (target->uid != nullDeviceUid && backend_) {
                const AudioFormat format = streamFormatFor(*target);
                try {
                    backend_->openOutput(*target, format.sampleRate, format.channelCount, bufferFrames(), renderer_);
                } catch (const Error& error) {
                    log(component, error.what());
                    return false;
                }
            }
            moveTo(*target, bufferFrames(), /*restoreOnFailure*/ false);
        }
    }
    chosenUid_ = target->uid;
    return true;
}

// ---- input ----

std::unique_ptr<CaptureStream> DeviceOutputHub::openInput(uint32_t deviceId, CaptureSink& sink) {
    std::lock_guard<std::recursive_mutex> guard(control_);
    std::optional<DeviceDescription> device;
    if (deviceId == 0) {
        if (backend_)
            if (auto uid = backend_->defaultInputUid()) device = deviceWithUid(*uid);
        if (!device || device->inputChannels == 0) throw Error("No audio input device is connected");
    } else {
        for (const auto& info : inputDevices())
            if (info.id == deviceId) device = deviceWithUid(info.uid);
        if (!device || device->inputChannels == 0)
            throw Error("The audio input device " + std::to_string(deviceId) + " is not connected");
    }
    // Two channels at most: the sound server's own devices claim dozens, and callers keep stereo.
    const double rate = device->defaultSampleRate > 0 ? device->defaultSampleRate : fallbackRate;
    const uint32_t channels = std::clamp<uint32_t>(device->inputChannels, 1, 2);
    return backend_->openInput(*device, rate, channels, bufferFrames(), sink);
}

InputCapture& DeviceOutputHub::inputCapture() { return *input_; }

// ---- device events ----

void DeviceOutputHub::scheduleSettle(const std::shared_ptr<Life>& life, const DeviceChange& change) {
    const bool output = change.listChanged || change.defaultOutputChanged;
    if (!output && !change.defaultInputChanged) return;
    // Every event settles on its own; a burst gives several settles, of which the later ones find
    // the streams already in place and (for the output) only post.
    afterOnMain(settleDelay, [life, change, output] {
        {
            std::lock_guard<std::mutex> guard(life->lock);
            if (!life->hub) return;
            life->hub->settle(change);
        }
        if (output) postNotificationOnMain(outputDeviceChangedNotification);
    });
}

void DeviceOutputHub::settle(const DeviceChange& change) {
    std::lock_guard<std::recursive_mutex> guard(control_);
    const bool wasRunning = stream_ != nullptr;
    if (change.listChanged && backend_) {
        // The device system can only read its devices again with no stream open.
        reopening_ = true;
        input_->closeForRefresh();
        closeStream();
        backend_->refresh();
        reopening_ = false;
    }
    if (change.listChanged || change.defaultOutputChanged) {
        const DeviceDescription target = resolveTarget();
        const bool following = chosenUid_.empty() || target.uid != chosenUid_;
        const bool move = target.uid != currentUid_ || (wasRunning && !stream_) ||
                          (change.defaultOutputChanged && following);
        if (move) moveTo(target, bufferFrames(), /*restoreOnFailure*/ false);
        startIfNeeded();
    }
    input_->settle(change);
}

}  // namespace tl
