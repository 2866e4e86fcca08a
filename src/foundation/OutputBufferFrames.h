#pragma once
// The output buffer size every real-time engine runs at: the user's choice from the audio settings
// ("audioBufferFrames") turned into one valid size, applied to the default output device once at
// launch and to each engine's output right after that engine starts. Outcomes are only logged,
// with the prefix "[AudioBuffer]". Runs on the caller's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tl {

// Something whose buffer size in frames can be read and set: the default output device, or the
// output unit of an engine. Statuses are the device layer's codes, 0 for success.
class OutputBufferTarget {
public:
    virtual ~OutputBufferTarget() = default;
    // The size in use; none when it cannot be read.
    virtual std::optional<uint32_t> bufferFrames() = 0;
    // Asks for a size and returns the status the device answered with.
    virtual int32_t setBufferFrames(uint32_t frames) = 0;
};

// A real-time audio engine as the buffer size is applied to it.
class OutputBufferEngine {
public:
    virtual ~OutputBufferEngine() = default;
    // The engine's output unit; null when it has none.
    virtual OutputBufferTarget* outputUnit() = 0;
};

// How the launch step finds the system's default output device.
struct DefaultOutputDeviceLookup {
    int32_t status = 0;
    OutputBufferTarget* device = nullptr;  // null: there is no default output device
};
using DefaultOutputDeviceSource = std::function<DefaultOutputDeviceLookup()>;

// Installed by the device layer (and by tests) before launch, on the main thread. Until one is
// installed, the default output device is the process-wide launch size below.
void setDefaultOutputDeviceSource(DefaultOutputDeviceSource source);

// The size the launch step set on the default output device while no device layer was installed;
// the device layer opens the output stream with it. None before the launch step.
std::optional<uint32_t> launchOutputBufferFrames();

// The stored size when it is 128, 256, 1024 or 2048 frames, else 512; read afresh on every call.
uint32_t preferredOutputBufferFrames();

// Applies the preferred size to the system's default output device. Called once during launch.
void applyAudioBufferFramesAtLaunch();

// Applies the preferred size to the engine's output unit; called right after the engine starts.
// `label` names the engine in the log ("editor-playback", "drums", "synth", "nodes-preview").
void applyAudioBufferFrames(OutputBufferEngine& engine, std::string_view label);

}  // namespace tl
