#include "audio/AudioSourceNode.h"

#include <algorithm>
#include <cstring>

#include "audio/RenderPlan.h"

namespace tl {

AudioSourceNode::AudioSourceNode(AudioSourceRenderBlock block, std::optional<AudioFormat> format)
    : AudioNode("source"), block_(std::move(block)), format_(format) {}

void AudioSourceNode::render(RenderStep& step, const RenderCycle& cycle) {
    AudioBuffer& out = step.output();
    const uint32_t channels = out.channelCount();
    for (uint32_t c = 0; c < channels; ++c) std::memset(out.channel(c), 0, sizeof(float) * cycle.frames);
    if (!block_) return;
    const uint32_t most = maximumFramesToRender();
    float* planes[AudioFormat::kMaxChannels];
    for (uint32_t done = 0; done < cycle.frames;) {
        const uint32_t frames = std::min(cycle.frames - done, most);
        for (uint32_t c = 0; c < channels; ++c) planes[c] = out.channel(c) + done;
        AudioTime when;
        when.sampleTime = cycle.sampleTime + done;
        when.sampleRate = cycle.sampleRate;
        when.hostTime = cycle.hostTimeAt(done);
        bool isSilence = false;
        const int status = block_(isSilence, when, frames, planes, channels);
        if (status != 0 || isSilence)
            for (uint32_t c = 0; c < channels; ++c) std::memset(planes[c], 0, sizeof(float) * frames);
        done += frames;
    }
}

}  // namespace tl
