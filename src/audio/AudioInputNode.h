#pragma once
// The engine's input: its output is the live capture of the input device (InputCapture), handed
// from the capture thread to the render thread through a lock-free ring. It captures while its
// engine runs live; with no capture installed, or offline, it renders silence. Made by the engine.
#include <atomic>
#include <memory>
#include <optional>

#include "audio/AudioNode.h"
#include "audio/InputCapture.h"
#include "audio/LockFreeQueue.h"

namespace tl {

class AudioInputNode : public AudioNode, private InputCaptureSink {
public:
    AudioInputNode();
    ~AudioInputNode() override;

    uint32_t numberOfInputs() const override { return 0; }

    // The capture format (rate 0 or no channels when there is no usable input).
    AudioFormat captureFormat() const;
    // Seconds between sound reaching the device and its frames leaving this node.
    double presentationLatency() const;

    // The engine opens and closes the capture as it starts and stops. openCapture answers false
    // when the input would not open.
    bool openCapture();
    void closeCapture();

protected:
    std::optional<AudioFormat> intrinsicFormat() const override;
    void render(RenderStep& step, const RenderCycle& cycle) override;

private:
    void captured(const float* const* channels, uint32_t channelCount, uint32_t frames, uint64_t hostTime) override;
    void captureFormatChanged(const AudioFormat& format) override;
    void makeRing(const AudioFormat& format);

    InputCapture* capture_ = nullptr;  // the capture feeding the node while open
    std::unique_ptr<SpscSampleRing> ring_;
    std::unique_ptr<AudioBuffer> scratch_;
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace tl
