#pragma once
// What the engine tests share: an output stream of their own that renders its clients in real
// time on a thread (no device), an audio file held in memory, and small signal helpers.
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioEngine.h"
#include "audio/AudioFile.h"
#include "audio/EffectUnit.h"
#include "audio/OutputHub.h"

namespace tl::test {

class FakeOutputHub : public OutputHub {
public:
    explicit FakeOutputHub(AudioFormat format = {48000, 2}, uint32_t blockFrames = 256);
    ~FakeOutputHub() override;

    void addClient(OutputClient* client) override;
    void removeClient(OutputClient* client) override;
    AudioFormat format() const override;
    uint32_t bufferFrames() const override { return blockFrames_; }
    uint32_t setBufferFrames(uint32_t frames) override { return blockFrames_ = frames; }
    double presentationLatency() const override { return 0.005; }
    std::vector<AudioDeviceInfo> outputDevices() const override { return {}; }
    std::vector<AudioDeviceInfo> inputDevices() const override { return {}; }
    std::optional<AudioDeviceInfo> defaultOutputDevice() const override { return std::nullopt; }
    std::optional<AudioDeviceInfo> defaultInputDevice() const override { return std::nullopt; }
    std::optional<AudioDeviceInfo> currentOutputDevice() const override { return std::nullopt; }
    bool setOutputDevice(uint32_t) override { return false; }
    bool isFollowingDefaultOutput() const override { return true; }

    // Moves the stream to another format: clients hear of it between two renders.
    void changeFormat(const AudioFormat& format);
    size_t clientCount() const;
    int64_t framesRendered() const { return frames_.load(); }
    float peakHeard() const { return peak_.load(); }
    float lastBlockPeak() const { return lastPeak_.load(); }

private:
    void run();

    mutable std::mutex lock_;
    std::vector<OutputClient*> clients_;
    AudioFormat format_;
    std::atomic<uint32_t> blockFrames_;
    std::atomic<bool> quit_{false};
    std::atomic<int64_t> frames_{0};
    std::atomic<float> peak_{0};
    std::atomic<float> lastPeak_{0};
    std::thread thread_;
};

// A file read from memory: `channels` planes at `rate`.
class MemoryAudioFile : public AudioFile {
public:
    MemoryAudioFile(std::vector<std::vector<float>> channels, double rate);
    void setFramePosition(int64_t frame) override { position_ = std::max<int64_t>(frame, 0); }
    uint32_t read(AudioBuffer& into, uint32_t frames) override;
    std::atomic<int> reads{0};

private:
    std::vector<std::vector<float>> data_;
};

// An effect without parameters, for units a test writes to watch what the engine does.
class PlainTestUnit : public EffectUnit {
public:
    std::string name() const override { return "test"; }
    std::vector<EffectParameterInfo> parameters() const override { return {}; }
    bool setParameter(const std::string&, float) override { return false; }
    float parameter(const std::string&) const override { return 0; }
    void prepare(double, uint32_t, uint32_t) override {}
    void reset() override {}
};

// A buffer of `frames` frames of `channels` channels, all zero but a 1.0 at `clickAt`.
AudioBufferRef clickBuffer(double rate, uint32_t channels, uint32_t frames, uint32_t clickAt);
// A buffer whose sample i is (i + 1) · step, in every channel.
AudioBufferRef rampBuffer(double rate, uint32_t channels, uint32_t frames, float step = 1.0f);
// A stereo buffer of `frames` frames of noise at `rate`, the same for the same seed.
AudioBufferRef noiseBuffer(double rate, uint32_t frames, unsigned seed);
// An engine in manual rendering mode, started, with its main mixer connected.
std::shared_ptr<AudioEngine> makeOfflineEngine(OutputHub& hub, AudioFormat format, uint32_t maxFrames = 512);
// Renders `frames` frames in blocks of the engine's maximum and returns them in one buffer.
std::unique_ptr<AudioBuffer> renderAll(AudioEngine& engine, uint32_t frames);
// First frame of channel `channel` whose magnitude is above `threshold`, or -1.
int64_t firstAbove(const AudioBuffer& buffer, uint32_t channel, float threshold, uint32_t from = 0);
// The frequency of the strongest sine near `guess` in channel `channel` from frame `from` on,
// measured by counting rising zero crossings.
double measuredFrequency(const AudioBuffer& buffer, uint32_t channel, uint32_t from);

}  // namespace tl::test
