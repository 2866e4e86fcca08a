#include "foundation/OutputBufferFrames.h"

#include <atomic>
#include <string>

#include "platform/Defaults.h"
#include "platform/Log.h"

namespace tl {
namespace {

constexpr const char* component = "AudioBuffer";
constexpr const char* bufferFramesKey = "audioBufferFrames";
constexpr uint32_t standardBufferFrames = 512;

// The default output device while no device layer is installed: it remembers the size asked for,
// and the device layer reads it when it opens the output stream. 0 means nothing asked yet.
class LaunchBufferSize final : public OutputBufferTarget {
public:
    std::optional<uint32_t> bufferFrames() override {
        const uint32_t frames = frames_.load();
        if (frames == 0) return std::nullopt;
        return frames;
    }
    int32_t setBufferFrames(uint32_t frames) override {
        frames_.store(frames);
        return 0;
    }

private:
    std::atomic<uint32_t> frames_{0};
};

LaunchBufferSize& launchBufferSize() {
    static LaunchBufferSize size;
    return size;
}

DefaultOutputDeviceSource& defaultOutputDeviceSource() {
    static DefaultOutputDeviceSource source;
    return source;
}

DefaultOutputDeviceLookup defaultOutputDevice() {
    if (const auto& source = defaultOutputDeviceSource()) return source();
    return {0, &launchBufferSize()};
}

}  // namespace

void setDefaultOutputDeviceSource(DefaultOutputDeviceSource source) {
    defaultOutputDeviceSource() = std::move(source);
}

std::optional<uint32_t> launchOutputBufferFrames() { return launchBufferSize().bufferFrames(); }

uint32_t preferredOutputBufferFrames() {
    switch (Defaults::standard().integerValue(bufferFramesKey, 0)) {
    case 128: return 128;
    case 256: return 256;
    case 1024: return 1024;
    case 2048: return 2048;
    default: return standardBufferFrames;
    }
}

void applyAudioBufferFramesAtLaunch() {
    const auto lookup = defaultOutputDevice();
    if (lookup.status != 0 || !lookup.device) {
        log(component, "launch: no default output device (status " + std::to_string(lookup.status) + ")");
        return;
    }
    const uint32_t requested = preferredOutputBufferFrames();
    const auto current = lookup.device->bufferFrames();
    if (current == requested) {
        log(component, "device already at " + std::to_string(requested) + " frames at launch");
        return;
    }
    const int32_t status = lookup.device->setBufferFrames(requested);
    log(component, "launch: device " + std::to_string(current.value_or(0)) + " \u2192 " +
                       std::to_string(requested) + " frames (status " + std::to_string(status) + ")");
}

void applyAudioBufferFrames(OutputBufferEngine& engine, std::string_view label) {
    OutputBufferTarget* unit = engine.outputUnit();
    if (!unit) return;
    const uint32_t requested = preferredOutputBufferFrames();
    const std::string name(label);
    if (unit->bufferFrames() == requested) {
        log(component, name + ": device already at " + std::to_string(requested) + " frames");
        return;
    }
    // A refused size is not retried: the device keeps what it accepted and the line shows it.
    const int32_t status = unit->setBufferFrames(requested);
    const auto inUse = unit->bufferFrames();
    log(component, name + ": requested " + std::to_string(requested) + " frames, device using " +
                       std::to_string(inUse.value_or(0)) + " (status " + std::to_string(status) + ")");
}

}  // namespace tl
