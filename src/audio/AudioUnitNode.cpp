#include "audio/AudioUnitNode.h"

#include <cstring>

#include "audio/RenderPlan.h"

namespace tl {

AudioUnitNode::AudioUnitNode(std::shared_ptr<EffectUnit> unit)
    : AudioNode(unit ? unit->name() : "unit"), unit_(std::move(unit)) {}

bool AudioUnitNode::needsPrepare(const AudioFormat& format, uint32_t maxFrames) const {
    return unit_ && (format != prepared_ || maxFrames > preparedFrames_);
}

void AudioUnitNode::prepareRender(const AudioFormat& format, uint32_t maxFrames) {
    if (!unit_) return;
    unit_->prepare(format.sampleRate, format.channelCount, maxFrames);
    prepared_ = format;
    preparedFrames_ = maxFrames;
}

void AudioUnitNode::resetRender() {
    if (unit_) unit_->reset();
}

void AudioUnitNode::render(RenderStep& step, const RenderCycle& cycle) {
    AudioBuffer& out = step.output();
    const uint32_t channels = out.channelCount();
    if (InputLink* input = step.inputOnBus(0)) {
        const AudioBuffer& in = input->fetch(cycle.frames);
        for (uint32_t c = 0; c < channels; ++c) std::memcpy(out.channel(c), in.channel(c), sizeof(float) * cycle.frames);
    } else {
        for (uint32_t c = 0; c < channels; ++c) std::memset(out.channel(c), 0, sizeof(float) * cycle.frames);
    }
    // A unit prepared for another format passes the signal through rather than misread it.
    if (!unit_ || unit_->bypass() || prepared_ != step.format() || cycle.frames > preparedFrames_) return;
    unit_->process(out.channels(), channels, cycle.frames);
}

}  // namespace tl
