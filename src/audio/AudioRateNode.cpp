#include "audio/AudioRateNode.h"

#include <algorithm>
#include <cstring>

#include "audio/RenderPlan.h"

namespace tl {

namespace {

// Feeds the processor from the node's input bus, in blocks the input can render.
class LinkPull final : public AudioInputPull {
public:
    explicit LinkPull(InputLink* link) : link_(link) {}
    void pull(float* const* channels, uint32_t channelCount, uint32_t frames) override {
        if (!link_) {
            for (uint32_t c = 0; c < channelCount; ++c) std::memset(channels[c], 0, sizeof(float) * frames);
            return;
        }
        constexpr uint32_t kBlock = 1024;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t count = std::min(frames - done, kBlock);
            const AudioBuffer& in = link_->fetch(count);
            for (uint32_t c = 0; c < channelCount; ++c) {
                if (c < in.channelCount()) std::memcpy(channels[c] + done, in.channel(c), sizeof(float) * count);
                else std::memset(channels[c] + done, 0, sizeof(float) * count);
            }
            done += count;
        }
    }

private:
    InputLink* link_;
};

}  // namespace

AudioRateNode::AudioRateNode(std::shared_ptr<RateProcessor> processor)
    : AudioNode(processor ? processor->name() : "rate"), processor_(std::move(processor)) {}

bool AudioRateNode::needsPrepare(const AudioFormat& format, uint32_t maxFrames) const {
    return processor_ && (format != prepared_ || maxFrames > preparedFrames_);
}

void AudioRateNode::prepareRender(const AudioFormat& format, uint32_t maxFrames) {
    if (!processor_) return;
    processor_->prepare(format.sampleRate, format.channelCount, maxFrames);
    prepared_ = format;
    preparedFrames_ = maxFrames;
}

void AudioRateNode::resetRender() {
    if (processor_) processor_->reset();
}

void AudioRateNode::render(RenderStep& step, const RenderCycle& cycle) {
    AudioBuffer& out = step.output();
    LinkPull pull(step.inputOnBus(0));
    if (!processor_ || prepared_ != step.format() || cycle.frames > preparedFrames_) {
        // Not ready for this format: pass the input through at its own speed.
        pull.pull(out.channels(), out.channelCount(), cycle.frames);
        return;
    }
    processor_->render(out.channels(), out.channelCount(), cycle.frames, pull);
}

}  // namespace tl
