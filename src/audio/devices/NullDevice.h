#pragma once
// The device with no hardware: a stream that renders block after block on a thread of its own,
// paced by the monotonic clock, and throws the sound away. It is the output when the machine has
// no usable device, when TONALITH_AUDIO_DEVICE is "null", and in tests. The block k of a run is
// rendered at, and stamped with, start + k × frames / rate, so host times advance exactly with the
// frames.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audio/devices/AudioDevices.h"

namespace tl {

// The null device as the hub lists it (UID "null", last in every output list).
DeviceDescription nullDeviceDescription();
inline constexpr const char* nullDeviceUid = "null";

class NullOutputStream final : public OutputStream {
public:
    NullOutputStream(OutputRenderer& renderer, uint32_t channels, double sampleRate, uint32_t frames);
    ~NullOutputStream() override;

    void start() override;
    void stop() override;
    double latency() const override { return 0; }

private:
    void run();

    OutputRenderer& renderer_;
    uint32_t channels_;
    double sampleRate_;
    uint32_t frames_;
    std::vector<float> output_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace tl
