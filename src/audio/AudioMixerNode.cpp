#include "audio/AudioMixerNode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/ChannelMapping.h"

namespace tl {

AudioMixerNode::AudioMixerNode() : AudioNode("mixer") {}

uint32_t AudioMixerNode::nextAvailableInputBus() {
    std::vector<uint32_t> connected;
    if (AudioEngine* owner = engine()) connected = owner->connectedInputBuses(*this);
    std::lock_guard<std::mutex> guard(busLock_);
    uint32_t bus = 0;
    while (bus < kMaxInputBuses - 1 &&
           (handedOut_.count(bus) || std::find(connected.begin(), connected.end(), bus) != connected.end()))
        ++bus;
    handedOut_.insert(bus);
    return bus;
}

void AudioMixerNode::busConnected(uint32_t bus) {
    std::lock_guard<std::mutex> guard(busLock_);
    handedOut_.erase(bus);
}

MixerInputParams& AudioMixerNode::inputParams(uint32_t bus) {
    std::lock_guard<std::mutex> guard(busLock_);
    bus = std::min(bus, kMaxInputBuses - 1);
    // A deque never moves its elements when it grows, so the render thread's pointers stay valid.
    while (buses_.size() <= bus) buses_.emplace_back();
    return buses_[bus];
}

void AudioMixingDestination::setPan(float pan) {
    params_.pan.store(std::clamp(pan, -1.0f, 1.0f), std::memory_order_relaxed);
}

void AudioMixerNode::render(RenderStep& step, const RenderCycle& cycle) {
    AudioBuffer& out = step.output();
    const uint32_t channels = out.channelCount();
    const uint32_t frames = cycle.frames;
    for (uint32_t c = 0; c < channels; ++c) std::memset(out.channel(c), 0, sizeof(float) * frames);

    float target[AudioFormat::kMaxChannels];
    for (size_t i = 0; i < step.inputCount(); ++i) {
        InputLink& link = step.input(i);
        const AudioBuffer& in = link.fetch(frames);
        float volume = 1;
        float pan = 0;
        if (MixerInputParams* params = link.mixParams()) {
            volume = params->volume.load(std::memory_order_relaxed);
            pan = params->pan.load(std::memory_order_relaxed);
        }
        for (uint32_t c = 0; c < channels; ++c) target[c] = volume;
        if (channels == 2) {
            target[0] *= std::min(1.0f, 1.0f - pan);
            target[1] *= std::min(1.0f, 1.0f + pan);
        }
        LinkState& state = link.state();
        const float* start = state.gainsSet ? state.gains : target;
        mixChannels(in.channels(), in.channelCount(), out.channels(), channels, frames, start, target);
        std::copy(target, target + channels, state.gains);
        state.gainsSet = true;
    }

    const float volume = outputVolume();
    const float from = volumeRendered_ ? lastVolume_ : volume;
    if (from != 1.0f || volume != 1.0f) {
        const float delta = frames > 0 ? (volume - from) / static_cast<float>(frames) : 0;
        for (uint32_t c = 0; c < channels; ++c) {
            float* samples = out.channel(c);
            if (from == volume) {
                for (uint32_t i = 0; i < frames; ++i) samples[i] *= volume;
            } else {
                for (uint32_t i = 0; i < frames; ++i) samples[i] *= from + delta * static_cast<float>(i);
            }
        }
    }
    lastVolume_ = volume;
    volumeRendered_ = true;
}

}  // namespace tl
