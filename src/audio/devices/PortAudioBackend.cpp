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
#include "audio/devices/CaptureStream.h"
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

// What output and capture streams share: opening, starting and stopping under the backend's lock
// (PortAudio is not thread-safe), and the count of open streams the device list waits for.
class PortAudioStream {
public:
    PortAudioStream(std::mutex& lock, int& openStreams, std::string what) : lock_(lock), openStreams_(openStreams), what_(std::move(what)) {}
    ~PortAudioStream() {
        stopStream();
        std::lock_guard<std::mutex> guard(lock_);
        if (stream_) {
            Pa_CloseStream(stream_);
            --openStreams_;
        }
    }

protected:
    void open(const PaStreamParameters* input, const PaStreamParameters* output, double sampleRate, uint32_t frames,
              PaStreamCallback* callback) {
        std::lock_guard<std::mutex> guard(lock_);
        const PaError status =
            Pa_OpenStream(&stream_, input, output, sampleRate, frames, paClipOff | paDitherOff, callback, this);
        if (status != paNoError) {
            stream_ = nullptr;
            throw Error(what_ + " would not open: " + Pa_GetErrorText(status));
        }
        ++openStreams_;
        info_ = Pa_GetStreamInfo(stream_);
    }

    void startStream() {
        std::lock_guard<std::mutex> guard(lock_);
        if (started_) return;
        const PaError status = Pa_StartStream(stream_);
        if (status != paNoError) throw Error(what_ + " would not start: " + Pa_GetErrorText(status));
        started_ = true;
    }

    void stopStream() {
        std::lock_guard<std::mutex> guard(lock_);
        if (!started_) return;
        // Aborting drops what the device still holds; streams stop only to move or when unused.
        Pa_AbortStream(stream_);
        started_ = false;
    }

    const PaStreamInfo* info_ = nullptr;

private:
    std::mutex& lock_;
    int& openStreams_;
    std::string what_;
    PaStream* stream_ = nullptr;
    bool started_ = false;
};

// PortAudio's stream clock is not the monotonic one: only distances (now to the converter) are
// taken from it. A distance that cannot be read, or is absurd, is the stream's latency.
double distanceOr(double from, double to, double fallback) {
    if (from <= 0 || to <= 0) return fallback;
    const double distance = to - from;
    return (distance >= 0 && distance < 2.0) ? distance : fallback;
}

class PortAudioOutputStream final : public OutputStream, private PortAudioStream {
public:
    PortAudioOutputStream(std::mutex& lock, int& openStreams, const DeviceDescription& device, int index,
                          double sampleRate, uint32_t channels, uint32_t frames, OutputRenderer& renderer)
        : PortAudioStream(lock, openStreams, "The output device " + device.name), renderer_(renderer),
          clock_(sampleRate) {
        PaStreamParameters parameters{};
        parameters.device = index;
        parameters.channelCount = static_cast<int>(channels);
        parameters.sampleFormat = paFloat32;
        parameters.suggestedLatency = std::max(device.defaultOutputLatency, 2.0 * frames / sampleRate);
        open(nullptr, &parameters, sampleRate, frames, &PortAudioOutputStream::render);
        latency_ = info_ && info_->outputLatency > 0 ? info_->outputLatency : device.defaultOutputLatency;
    }
    ~PortAudioOutputStream() override { stopStream(); }

    void start() override { startStream(); }
    void stop() override { stopStream(); }
    double latency() const override { return latency_; }

private:
    static int render(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                      PaStreamCallbackFlags, void* data) {
        auto* self = static_cast<PortAudioOutputStream*>(static_cast<PortAudioStream*>(data));
        const double ahead = time ? distanceOr(time->currentTime, time->outputBufferDacTime, self->latency_) : self->latency_;
        const uint64_t reported = hostTimeNanos() + static_cast<uint64_t>(std::llround(ahead * 1e9));
        const auto count = static_cast<uint32_t>(frames);
        self->renderer_.render(static_cast<float*>(output), count, self->clock_.stamp(reported, count));
        return paContinue;
    }

    OutputRenderer& renderer_;
    BlockClock clock_;
    double latency_ = 0;
};

class PortAudioCaptureStream final : public CaptureStream, private PortAudioStream {
public:
    PortAudioCaptureStream(std::mutex& lock, int& openStreams, const DeviceDescription& device, int index,
                           double sampleRate, uint32_t channels, uint32_t frames, CaptureSink& sink)
        : PortAudioStream(lock, openStreams, "The input device " + device.name), sink_(sink),
          format_{sampleRate, channels}, clock_(sampleRate), planes_(channels, frames) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        PaStreamParameters parameters{};
        parameters.device = index;
        parameters.channelCount = static_cast<int>(channels);
        parameters.sampleFormat = paFloat32;
        parameters.suggestedLatency = std::max(info ? info->defaultLowInputLatency : 0.0, 2.0 * frames / sampleRate);
        open(&parameters, nullptr, sampleRate, frames, &PortAudioCaptureStream::capture);
        latency_ = info_ && info_->inputLatency > 0 ? info_->inputLatency : parameters.suggestedLatency;
    }
    ~PortAudioCaptureStream() override { stopStream(); }

    AudioFormat format() const override { return format_; }
    double latency() const override { return latency_; }
    void start() override { startStream(); }
    void stop() override { stopStream(); }

private:
    static int capture(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                       PaStreamCallbackFlags, void* data) {
        auto* self = static_cast<PortAudioCaptureStream*>(static_cast<PortAudioStream*>(data));
        const double behind = time ? distanceOr(time->inputBufferAdcTime, time->currentTime, self->latency_) : self->latency_;
        const uint64_t reported = hostTimeNanos() - static_cast<uint64_t>(std::llround(behind * 1e9));
        const auto count = static_cast<uint32_t>(frames);
        self->planes_.deliver(static_cast<const float*>(input), count, self->clock_.stamp(reported, count),
                              self->format_.sampleRate, self->sink_);
        return paContinue;
    }

    CaptureSink& sink_;
    AudioFormat format_;
    BlockClock clock_;
    CaptureDeinterleaver planes_;
    double latency_ = 0;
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

    std::unique_ptr<CaptureStream> openInput(const DeviceDescription& device, double sampleRate, uint32_t channels,
                                             uint32_t frames, CaptureSink& sink) override {
        int index = -1;
        {
            std::lock_guard<std::mutex> guard(lock_);
            index = indexOf(device.uid);
        }
        if (index < 0) throw Error("The input device " + device.name + " is not connected");
        return std::make_unique<PortAudioCaptureStream>(lock_, openStreams_, device, index, sampleRate, channels,
                                                        frames, sink);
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
