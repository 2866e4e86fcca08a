#include "audio/AudioOutputNode.h"

#include <cstring>

#include "audio/AudioEngine.h"
#include "audio/RenderPlan.h"

namespace tl {

double AudioOutputNode::presentationLatency() const {
    AudioEngine* owner = engine();
    return owner ? owner->outputPresentationLatency() : 0;
}

void AudioOutputNode::render(RenderStep& step, const RenderCycle& cycle) {
    AudioBuffer& out = step.output();
    InputLink* input = step.inputOnBus(0);
    if (!input) {
        for (uint32_t c = 0; c < out.channelCount(); ++c) std::memset(out.channel(c), 0, sizeof(float) * cycle.frames);
        return;
    }
    const AudioBuffer& in = input->fetch(cycle.frames);
    for (uint32_t c = 0; c < out.channelCount(); ++c)
        std::memcpy(out.channel(c), in.channel(c), sizeof(float) * cycle.frames);
}

}  // namespace tl
