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

void AudioUnitNode::takeInput(RenderStep& step, const RenderCycle& cycle) {
    AudioBuffer& out = step.output();
    const uint32_t channels = out.channelCount();
    if (InputLink* input = step.inputOnBus(0)) {
        const AudioBuffer& in = input->fetch(cycle.frames);
        for (uint32_t c = 0; c < channels; ++c) std::memcpy(out.channel(c), in.channel(c), sizeof(float) * cycle.frames);
    } else {
        for (uint32_t c = 0; c < channels; ++c) std::memset(out.channel(c), 0, sizeof(float) * cycle.frames);
    }
}

bool AudioUnitNode::processes(const RenderStep& step, const RenderCycle& cycle) const {
    // A unit prepared for another format passes the signal through rather than misread it.
    return unit_ && prepared_ == step.format() && cycle.frames <= preparedFrames_;
}

void AudioUnitNode::render(RenderStep& step, const RenderCycle& cycle) {
    takeInput(step, cycle);
    if (!processes(step, cycle) || unit_->bypass()) return;
    AudioBuffer& out = step.output();
    unit_->process(out.channels(), out.channelCount(), cycle.frames);
}

// Bypass is the unit's own to judge part by part here: it may change between two parts of a block.
void AudioUnitNode::renderPart(RenderStep& step, const RenderCycle& cycle, uint32_t part, AudioBuffer& buffer) {
    if (part == 0) takeInput(step, cycle);
    if (!processes(step, cycle)) return;
    unit_->processPart(part, buffer.channels(), buffer.channelCount(), cycle.frames);
}

}  // namespace tl
