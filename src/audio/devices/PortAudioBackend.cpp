#include "audio/devices/PortAudioBackend.h"

#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "audio/devices/BlockClock.h"
#include "audio/devices/OutputRenderer.h"
#include "platform/Error.h"
#include "platform/HostClock.h"
#include "platform/Log.h"

namespace tl {
namespace {

constexpr const char* component = "OutputHub";

// "(hw:1,0)" at the end of an ALSA device name: the card and device behind it.
std::optional<std::pair<int, int>> alsaHardwareOf(const std::string& name) {
    const auto open = name.rfind("(hw:");
    if (open == std::string::npos) return std::nullopt;
    int card = -1, device = -1;
    char close = 0;
    if (std::sscanf(name.c_str() + open, "(hw:%d,%d%c", &card, &device, &close) != 3 || close != ')')
        return std::nullopt;
    return std::make_pair(card, device);
}

// ALSA devices that hand their sound to the sound server, which plays it on its default sink.
bool routesToServer(const std::string& name) { return name == "default" || name == "pulse" || name == "pipewire"; }

const PulseDevice* serverDeviceFor(const std::vector<PulseDevice>& devices, std::pair<int, int> hardware) {
    for (const auto& device : devices)
        if (!device.isMonitor && device.alsaCard == hardware.first && device.alsaDevice == hardware.second)
            return &device;
    return nullptr;
}

// Quietens ALSA's complaints about absent cards while PortAudio looks at every configured pcm;
// libasound is already loaded through PortAudio, so it is reached without linking it again.
class QuietAlsa {
public:
    QuietAlsa() {
        setHandler_ = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"));
        if (setHandler_) setHandler_(&QuietAlsa::ignore);
    }
    ~QuietAlsa() {
        if (setHandler_) setHandler_(nullptr);  // back to ALSA's own reporting
    }

private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void ignore(const char*, int, const char*, int, const char*, ...) {}
    SetHandler setHandler_ = nullptr;
};

// The same for libjack, which reports at length that no JACK server runs (the usual case).
class QuietJack {
public:
    QuietJack() {
        errorHook_ = static_cast<Report*>(dlsym(RTLD_DEFAULT, "jack_error_callback"));
        infoHook_ = static_cast<Report*>(dlsym(RTLD_DEFAULT, "jack_info_callback"));
        if (errorHook_) saved_[0] = std::exchange(*errorHook_, &QuietJack::ignore);
        if (infoHook_) saved_[1] = std::exchange(*infoHook_, &QuietJack::ignore);
    }
    ~QuietJack() {
        if (errorHook_) *errorHook_ = saved_[0];
        if (infoHook_) *infoHook_ = saved_[1];
    }

private:
    using Report = void (*)(const char*);
    static void ignore(const char*) {}
    Report* errorHook_ = nullptr;
    Report* infoHook_ = nullptr;
    Report saved_[2] = {nullptr, nullptr};
};

void startPortAudio() {
    // libjack starts a JACK server when none runs, which would take the sound card from the desktop.
    ::setenv("JACK_NO_START_SERVER", "1", 0);
    QuietAlsa quietAlsa;
    QuietJack quietJack;
    const PaError status = Pa_Initialize();
    if (status != paNoError)
        throw Error(std::string("The audio device system would not start: ") + Pa_GetErrorText(status));
}

class PortAudioBackend;

class PortAudioOutputStream final : public OutputStream {
public:
    PortAudioOutputStream(std::mutex& lock, int& openStreams, const DeviceDescription& device, int index,
                          double sampleRate, uint32_t channels, uint32_t frames, OutputRenderer& renderer)
        : lock_(lock), openStreams_(openStreams), name_(device.name), renderer_(renderer), clock_(sampleRate),
          fallbackLatency_(device.defaultOutputLatency) {
        PaStreamParameters parameters{};
        parameters.device = index;
        parameters.channelCount = static_cast<int>(channels);
        parameters.sampleFormat = paFloat32;
        parameters.suggestedLatency = std::max(device.defaultOutputLatency, 2.0 * frames / sampleRate);
        std::lock_guard<std::mutex> guard(lock_);
        const PaError status = Pa_OpenStream(&stream_, nullptr, &parameters, sampleRate, frames,
                                             paClipOff | paDitherOff, &PortAudioOutputStream::render, this);
        if (status != paNoError)
            throw Error("The output device " + name_ + " would not open: " + Pa_GetErrorText(status));
        ++openStreams_;
        if (const PaStreamInfo* info = Pa_GetStreamInfo(stream_); info && info->outputLatency > 0)
            latency_ = info->outputLatency;
        else
            latency_ = fallbackLatency_;
    }

    ~PortAudioOutputStream() override {
        stop();
        std::lock_guard<std::mutex> guard(lock_);
        Pa_CloseStream(stream_);
        --openStreams_;
    }

    void start() override {
        std::lock_guard<std::mutex> guard(lock_);
        const PaError status = Pa_StartStream(stream_);
        if (status != paNoError)
            throw Error("The output device " + name_ + " would not start: " + Pa_GetErrorText(status));
        started_ = true;
    }

    void stop() override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!started_) return;
        // Aborting drops what the device still holds; the hub stops only to move or when nobody plays.
        Pa_AbortStream(stream_);
        started_ = false;
    }

    double latency() const override { return latency_; }

private:
    static int render(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                      PaStreamCallbackFlags, void* data) {
        auto* self = static_cast<PortAudioOutputStream*>(data);
        // PortAudio's stream clock is not the monotonic one; only the distance from now to the
        // moment the block reaches the converter is taken from it.
        double ahead = self->latency_;
        if (time && time->outputBufferDacTime > 0 && time->currentTime > 0) {
            const double distance = time->outputBufferDacTime - time->currentTime;
            if (distance >= 0 && distance < 2.0) ahead = distance;
        }
        const uint64_t reported = hostTimeNanos() + static_cast<uint64_t>(std::llround(ahead * 1e9));
        const auto count = static_cast<uint32_t>(frames);
        self->renderer_.render(static_cast<float*>(output), count, self->clock_.stamp(reported, count));
        return paContinue;
    }

    std::mutex& lock_;
    int& openStreams_;
    std::string name_;
    OutputRenderer& renderer_;
    BlockClock clock_;
    double fallbackLatency_ = 0;
    double latency_ = 0;
    PaStream* stream_ = nullptr;
    bool started_ = false;
};

class PortAudioBackend final : public DeviceBackend {
public:
    PortAudioBackend() {
        startPortAudio();
        readDevices();
        pulse_ = std::make_unique<PulseMonitor>([this](const DeviceChange& change) { forward(change); });
    }

    ~PortAudioBackend() override {
        pulse_.reset();
        std::lock_guard<std::mutex> guard(lock_);
        Pa_Terminate();
    }

    std::vector<DeviceDescription> devices() override {
        std::lock_guard<std::mutex> guard(lock_);
        if (stale_ && openStreams_ == 0) reinitialise();
        return describeDevices(system_, pulse_ ? pulse_->snapshot() : PulseSnapshot{});
    }

    std::optional<std::string> defaultOutputUid() override {
        std::lock_guard<std::mutex> guard(lock_);
        return uidAt(defaultOutput_);
    }

    std::optional<std::string> defaultInputUid() override {
        std::lock_guard<std::mutex> guard(lock_);
        return uidAt(defaultInput_);
    }

    void refresh() override {
        std::lock_guard<std::mutex> guard(lock_);
        // PortAudio reads its devices only when it starts, and stopping it closes every stream:
        // with a capture still open the new list waits until the last stream closes.
        if (openStreams_ > 0) {
            stale_ = true;
            return;
        }
        reinitialise();
    }

    std::unique_ptr<OutputStream> openOutput(const DeviceDescription& device, double sampleRate, uint32_t channels,
                                             uint32_t frames, OutputRenderer& renderer) override {
        int index = -1;
        {
            std::lock_guard<std::mutex> guard(lock_);
            index = indexOf(device.uid);
        }
        if (index < 0) throw Error("The output device " + device.name + " is not connected");
        return std::make_unique<PortAudioOutputStream>(lock_, openStreams_, device, index, sampleRate, channels,
                                                       frames, renderer);
    }

    void setChangeHandler(std::function<void(const DeviceChange&)> handler) override {
        std::lock_guard<std::mutex> guard(handlerLock_);
        handler_ = std::move(handler);
    }

private:
    void forward(const DeviceChange& change) {
        std::function<void(const DeviceChange&)> handler;
        {
            std::lock_guard<std::mutex> guard(handlerLock_);
            handler = handler_;
        }
        if (handler) handler(change);
    }

    // With lock_ held.
    void readDevices() {
        system_.clear();
        indices_.clear();
        const int count = Pa_GetDeviceCount();
        for (int index = 0; index < count; ++index) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
            if (!info || !info->name) continue;
            const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
            SystemDevice device;
            device.hostApi = api && api->name ? api->name : "Audio";
            device.name = info->name;
            device.inputChannels = static_cast<uint32_t>(std::max(info->maxInputChannels, 0));
            device.outputChannels = static_cast<uint32_t>(std::max(info->maxOutputChannels, 0));
            device.defaultSampleRate = info->defaultSampleRate;
            device.defaultOutputLatency = info->defaultLowOutputLatency;
            system_.push_back(device);
            indices_.push_back(index);
        }
        uids_.clear();
        for (const auto& described : describeDevices(system_, PulseSnapshot{})) uids_.push_back(described.uid);
        defaultOutput_ = Pa_GetDefaultOutputDevice();
        defaultInput_ = Pa_GetDefaultInputDevice();
    }

    void reinitialise() {
        stale_ = false;
        Pa_Terminate();
        try {
            startPortAudio();
        } catch (const Error& error) {
            log(component, error.what());
            system_.clear();
            indices_.clear();
            uids_.clear();
            defaultOutput_ = defaultInput_ = paNoDevice;
            return;
        }
        readDevices();
    }

    std::optional<std::string> uidAt(int paIndex) const {
        for (size_t i = 0; i < indices_.size(); ++i)
            if (indices_[i] == paIndex) return uids_[i];
        return std::nullopt;
    }

    int indexOf(const std::string& uid) const {
        for (size_t i = 0; i < uids_.size(); ++i)
            if (uids_[i] == uid) return indices_[i];
        return -1;
    }

    std::mutex lock_;  // every PortAudio call outside the render callbacks
    std::vector<SystemDevice> system_;
    std::vector<int> indices_;       // PortAudio's index of each entry of system_
    std::vector<std::string> uids_;  // the UID of each entry of system_
    int defaultOutput_ = paNoDevice;
    int defaultInput_ = paNoDevice;
    int openStreams_ = 0;
    bool stale_ = false;
    std::unique_ptr<PulseMonitor> pulse_;
    std::mutex handlerLock_;
    std::function<void(const DeviceChange&)> handler_;
};

}  // namespace

std::vector<DeviceDescription> describeDevices(const std::vector<SystemDevice>& devices, const PulseSnapshot& server) {
    std::vector<DeviceDescription> described;
    std::map<std::string, int> seen;
    const PulseDevice* defaultSink = server.connected ? server.defaultSinkDevice() : nullptr;
    for (const auto& device : devices) {
        DeviceDescription entry;
        const std::string base = device.hostApi + ":" + device.name;
        const int copy = ++seen[base];
        entry.uid = copy == 1 ? base : base + " #" + std::to_string(copy);
        entry.name = device.name;
        entry.inputChannels = device.inputChannels;
        entry.outputChannels = device.outputChannels;
        entry.defaultSampleRate = device.defaultSampleRate;
        entry.defaultOutputLatency = device.defaultOutputLatency;
        if (server.connected && device.hostApi == "ALSA") {
            if (const auto hardware = alsaHardwareOf(device.name)) {
                const PulseDevice* known = device.outputChannels > 0 ? serverDeviceFor(server.sinks, *hardware) : nullptr;
                if (!known && device.inputChannels > 0) known = serverDeviceFor(server.sources, *hardware);
                if (known) {
                    entry.name = known->description;
                    entry.isBluetooth = known->isBluetooth;
                }
            } else if (routesToServer(device.name) && defaultSink) {
                entry.isBluetooth = defaultSink->isBluetooth;
            }
        }
        described.push_back(std::move(entry));
    }
    return described;
}

std::unique_ptr<DeviceBackend> makePortAudioBackend() {
    try {
        return std::make_unique<PortAudioBackend>();
    } catch (const Error& error) {
        log(component, error.what());
        return nullptr;
    }
}

}  // namespace tl
