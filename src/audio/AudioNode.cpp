#include "audio/AudioNode.h"

#include <algorithm>
#include <utility>

#include "audio/AudioEngine.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioTap.h"
#include "platform/Error.h"

namespace tl {

AudioNode::AudioNode(std::string name) : name_(std::move(name)) {}

AudioNode::~AudioNode() {
    // Taps normally go with the detach; a node dropped by its owner still ends their workers.
    for (auto& tap : taps_)
        if (tap) tap->close();
}

std::string AudioNode::name() const {
    std::lock_guard<std::mutex> guard(nameLock_);
    return name_;
}

void AudioNode::setName(const std::string& name) {
    std::lock_guard<std::mutex> guard(nameLock_);
    name_ = name;
}

AudioFormat AudioNode::outputFormat(uint32_t bus) const {
    if (AudioEngine* owner = engine()) return owner->busFormat(*this, bus, true);
    if (auto own = intrinsicFormat()) return *own;
    return AudioFormat{44100, 2};
}

AudioFormat AudioNode::inputFormat(uint32_t bus) const {
    if (AudioEngine* owner = engine()) return owner->busFormat(*this, bus, false);
    return outputFormat(0);
}

std::optional<AudioTime> AudioNode::lastRenderTime() const {
    while (true) {
        const uint32_t before = timeSequence_.load(std::memory_order_acquire);
        if (before == 0) return std::nullopt;
        if (before % 2 != 0) continue;
        AudioTime time;
        time.sampleTime = renderSample_.load(std::memory_order_relaxed);
        time.hostTime = renderHost_.load(std::memory_order_relaxed);
        time.sampleRate = renderRate_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (timeSequence_.load(std::memory_order_relaxed) == before) return time;
    }
}

void AudioNode::writeRenderTime(int64_t sampleTime, double sampleRate, uint64_t hostTime) {
    const uint32_t sequence = timeSequence_.load(std::memory_order_relaxed);
    timeSequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    renderSample_.store(sampleTime, std::memory_order_relaxed);
    renderHost_.store(hostTime, std::memory_order_relaxed);
    renderRate_.store(sampleRate, std::memory_order_relaxed);
    timeSequence_.store(sequence + 2, std::memory_order_release);
}

void AudioNode::installTap(uint32_t bus, uint32_t bufferSize, std::optional<AudioFormat> format, AudioTapBlock block) {
    AudioEngine* owner = engine();
    if (!owner) throw Error("A tap can only be installed on a node that is attached to an engine.");
    owner->installTap(*this, bus, bufferSize, format, std::move(block));
}

void AudioNode::removeTap(uint32_t bus) {
    if (AudioEngine* owner = engine()) {
        owner->removeTap(*this, bus);
        return;
    }
    if (auto tap = takeTap(bus)) tap->close();
}

std::shared_ptr<AudioTap> AudioNode::takeTap(uint32_t bus) {
    if (bus >= taps_.size()) return nullptr;
    return std::exchange(taps_[bus], nullptr);
}

void AudioNode::setVolume(float volume) {
    volume_.store(volume, std::memory_order_relaxed);
    if (AudioEngine* owner = engine()) owner->applyMixing(*this);
}

void AudioNode::setPan(float pan) {
    pan_.store(std::clamp(pan, -1.0f, 1.0f), std::memory_order_relaxed);
    if (AudioEngine* owner = engine()) owner->applyMixing(*this);
}

std::shared_ptr<AudioMixingDestination> AudioNode::destination(const std::shared_ptr<AudioMixerNode>& mixer,
                                                               uint32_t bus) {
    AudioEngine* owner = engine();
    if (!owner || !mixer || !owner->feeds(*this, *mixer, bus)) return nullptr;
    return std::make_shared<AudioMixingDestination>(mixer, bus);
}

}  // namespace tl
