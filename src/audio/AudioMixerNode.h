#pragma once
// A mixer: sums any number of inputs into one output, each input with its own volume and pan
// (its mixing destination), then scales the sum by the output volume. Inputs may differ from the
// output in rate and channel count; each is converted on its way in (a streaming resampler per
// input, channels by the engine's channel rule). Pan is a balance on a stereo output: pan p keeps
// the left channel at min(1, 1 − p) and the right at min(1, 1 + p), so the centre leaves both
// untouched and −1 silences the right. Gains move smoothly across one block when changed.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "audio/AudioNode.h"
#include "audio/RenderPlan.h"

namespace tl {

class AudioMixerNode : public AudioNode {
public:
    static constexpr uint32_t kMaxInputBuses = 4096;

    AudioMixerNode();
    static std::shared_ptr<AudioMixerNode> make() { return std::make_shared<AudioMixerNode>(); }

    uint32_t numberOfInputs() const override { return kMaxInputBuses; }
    bool rendersIndependently() const override { return true; }

    // Linear gain on the mixed output; any thread, heard from the next block.
    float outputVolume() const { return outputVolume_.load(std::memory_order_relaxed); }
    void setOutputVolume(float volume) { outputVolume_.store(volume, std::memory_order_relaxed); }

    // The lowest input bus that is neither connected nor handed out by an earlier call; every
    // call hands out another bus until the bus has been connected and disconnected again.
    uint32_t nextAvailableInputBus();

    // The volume and pan of an input bus (made on first use; the object lives as long as the mixer).
    MixerInputParams& inputParams(uint32_t bus);

protected:
    void render(RenderStep& step, const RenderCycle& cycle) override;
    void resetRender() override { volumeRendered_ = false; }

private:
    friend class AudioEngine;
    void busConnected(uint32_t bus);

    std::atomic<float> outputVolume_{1};
    float lastVolume_ = 1;          // render thread: the output volume of the previous block
    bool volumeRendered_ = false;

    std::mutex busLock_;
    std::deque<MixerInputParams> buses_;
    std::set<uint32_t> handedOut_;
};

// One input of a mixer seen from the node that feeds it.
class AudioMixingDestination {
public:
    AudioMixingDestination(std::shared_ptr<AudioMixerNode> mixer, uint32_t bus)
        : mixer_(std::move(mixer)), bus_(bus), params_(mixer_->inputParams(bus)) {}

    ConnectionPoint connectionPoint() const { return {mixer_, bus_}; }
    float volume() const { return params_.volume.load(std::memory_order_relaxed); }
    void setVolume(float volume) { params_.volume.store(volume, std::memory_order_relaxed); }
    float pan() const { return params_.pan.load(std::memory_order_relaxed); }
    void setPan(float pan);

private:
    std::shared_ptr<AudioMixerNode> mixer_;
    uint32_t bus_;
    MixerInputParams& params_;
};

}  // namespace tl
