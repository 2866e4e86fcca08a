#pragma once
// The output hub over a device system: one output stream, opened on the chosen device (or the
// default one, or the null device when nothing else plays), started when the first client arrives
// and stopped when the last one leaves. Device events settle for 0.3 s on the main queue, then the
// stream moves where it should and "Tonalith.outputDeviceChanged" is posted. The program's hub
// (OutputHub::shared) uses PortAudio; tests make their own over the null device or a fake system.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/devices/PublishedFormat.h"
#include "audio/OutputHub.h"
#include "audio/devices/AudioDevices.h"
#include "audio/devices/DeviceInputCapture.h"
#include "audio/devices/OutputRenderer.h"

namespace tl {

class DeviceOutputHub final : public OutputHub {
public:
    // Without a backend the hub knows only the null device.
    DeviceOutputHub(std::unique_ptr<DeviceBackend> backend, uint32_t bufferFrames);
    ~DeviceOutputHub() override;

    void addClient(OutputClient* client) override;
    void removeClient(OutputClient* client) override;

    AudioFormat format() const override;
    uint32_t bufferFrames() const override;
    uint32_t setBufferFrames(uint32_t frames) override;
    double presentationLatency() const override;

    std::vector<AudioDeviceInfo> outputDevices() const override;
    std::vector<AudioDeviceInfo> inputDevices() const override;
    std::optional<AudioDeviceInfo> defaultOutputDevice() const override;
    std::optional<AudioDeviceInfo> defaultInputDevice() const override;
    std::optional<AudioDeviceInfo> currentOutputDevice() const override;
    bool setOutputDevice(uint32_t deviceId) override;
    bool isFollowingDefaultOutput() const override;

    // Opens (without starting) a capture stream on the input device with this id, 0 for the
    // default input at the moment of the call: the device's rate, up to two channels, the hub's
    // block size. Throws tl::Error when there is no such input or it will not open.
    std::unique_ptr<CaptureStream> openInput(uint32_t deviceId, CaptureSink& sink);
    // The live input over the same devices, shared by every engine's input node.
    InputCapture& inputCapture();

    // Frames the stream has rendered since the hub was made.
    int64_t renderedFrames() const { return renderer_.renderedFrames(); }

private:
    struct Life;

    static void scheduleSettle(const std::shared_ptr<Life>& life, const DeviceChange& change);
    void settle(const DeviceChange& change);

    std::vector<DeviceDescription> systemDevices() const;
    std::optional<DeviceDescription> deviceWithUid(const std::string& uid) const;
    DeviceDescription resolveTarget() const;
    AudioDeviceInfo infoFor(const DeviceDescription& device) const;

    bool moveTo(const DeviceDescription& target, uint32_t frames, bool restoreOnFailure);
    bool openStream(const DeviceDescription& device, uint32_t frames);
    void closeStream();
    void startIfNeeded();
    void publish(const DeviceDescription& device, const AudioFormat& format, uint32_t frames, double latency);
    void tellClients(const AudioFormat& format, uint32_t frames);

    mutable std::recursive_mutex control_;   // every change of clients, devices and the stream
    std::unique_ptr<DeviceBackend> backend_;
    std::shared_ptr<Life> life_;
    OutputRenderer renderer_;
    std::unique_ptr<DeviceInputCapture> input_;
    std::unique_ptr<OutputStream> stream_;   // open and started, or none
    std::vector<OutputClient*> clients_;
    std::string chosenUid_;                  // empty: follow the system default
    std::string currentUid_;                 // the device the stream plays (or will play) on
    bool reopening_ = false;

    // Read without the lock (render thread included): a sequence counter guards the pair of
    // format fields, odd while they change.
    PublishedFormat format_{AudioFormat{48000, 2}};
    std::atomic<uint32_t> bufferFrames_{512};
    std::atomic<double> latency_{0};
};

// The shared hub's live input; the program installs it as its InputCapture at start-up:
// InputCapture::install(&sharedInputCapture()).
InputCapture& sharedInputCapture();

}  // namespace tl
