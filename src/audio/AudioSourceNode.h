#pragma once
// A node whose sound comes from a render block of its owner (synth voices, drum hits): the block
// is called on the render thread with the frame count, the time of the first frame and the
// output planes, and must not allocate, block for long or touch files. A block asked for more
// than maximumFramesToRender frames at once is called several times in order.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "audio/AudioNode.h"

namespace tl {

// Fills `frames` frames of `channels` (may leave them untouched and set isSilence); answers 0,
// anything else counts as silence. `when` carries the sample time on the node's timeline and the
// host time at which the first frame is heard.
using AudioSourceRenderBlock = std::function<int(bool& isSilence, const AudioTime& when, uint32_t frames,
                                                 float* const* channels, uint32_t channelCount)>;

class AudioSourceNode : public AudioNode {
public:
    // `format`: the node's own output format, used when it is connected with none.
    explicit AudioSourceNode(AudioSourceRenderBlock block, std::optional<AudioFormat> format = std::nullopt);

    uint32_t numberOfInputs() const override { return 0; }

    uint32_t maximumFramesToRender() const { return maxFrames_.load(std::memory_order_relaxed); }
    void setMaximumFramesToRender(uint32_t frames) { maxFrames_.store(frames > 0 ? frames : 1, std::memory_order_relaxed); }

protected:
    std::optional<AudioFormat> intrinsicFormat() const override { return format_; }
    void render(RenderStep& step, const RenderCycle& cycle) override;

private:
    AudioSourceRenderBlock block_;
    std::optional<AudioFormat> format_;
    std::atomic<uint32_t> maxFrames_{2048};
};

}  // namespace tl
