#include "audio/AudioInputNode.h"

#include <algorithm>
#include <cstring>

#include "audio/AudioEngine.h"
#include "audio/ChannelMapping.h"
#include "audio/RenderPlan.h"

namespace tl {

namespace {
constexpr uint32_t kScratchFrames = 4096;
}

AudioInputNode::AudioInputNode() : AudioNode("input") {}

AudioInputNode::~AudioInputNode() { closeCapture(); }

AudioFormat AudioInputNode::captureFormat() const {
    InputCapture* capture = InputCapture::installed();
    return capture ? capture->format() : AudioFormat{0, 0};
}

double AudioInputNode::presentationLatency() const {
    InputCapture* capture = InputCapture::installed();
    return capture ? capture->presentationLatency() : 0;
}

std::optional<AudioFormat> AudioInputNode::intrinsicFormat() const {
    const AudioFormat format = captureFormat();
    if (!format.isValid()) return std::nullopt;
    return format;
}

void AudioInputNode::makeRing(const AudioFormat& format) {
    if (!format.isValid()) {
        ring_.reset();
        scratch_.reset();
        return;
    }
    // Half a second of capture: more than any device block, little enough to stay in step.
    ring_ = std::make_unique<SpscSampleRing>(format.channelCount, static_cast<uint32_t>(format.sampleRate / 2) + 4096);
    scratch_ = std::make_unique<AudioBuffer>(format, kScratchFrames);
}

bool AudioInputNode::openCapture() {
    InputCapture* capture = InputCapture::installed();
    if (!capture || capture_) return true;
    const AudioFormat format = capture->format();
    auto swap = [&] { makeRing(format); };
    if (AudioEngine* owner = engine()) owner->runWithRenderStopped(swap);
    else swap();
    if (!capture->addSink(this)) return false;
    capture_ = capture;
    return true;
}

void AudioInputNode::closeCapture() {
    if (!capture_) return;
    capture_->removeSink(this);
    capture_ = nullptr;
}

void AudioInputNode::captured(const float* const* channels, uint32_t channelCount, uint32_t frames, uint64_t) {
    SpscSampleRing* ring = ring_.get();
    if (!ring) return;
    if (ring->writable() < frames) {
        dropped_.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    ring->write(channels, channelCount, frames);
}

void AudioInputNode::captureFormatChanged(const AudioFormat& format) {
    auto swap = [&] { makeRing(format); };
    AudioEngine* owner = engine();
    if (owner) owner->runWithRenderStopped(swap);
    else swap();
    if (owner) owner->inputFormatChanged();
}

void AudioInputNode::render(RenderStep& step, const RenderCycle& cycle) {
    AudioBuffer& out = step.output();
    const uint32_t channels = out.channelCount();
    uint32_t filled = 0;
    SpscSampleRing* ring = ring_.get();
    if (ring && !cycle.offline) {
        // Keep the capture close behind: drop what piled up beyond two blocks.
        const uint32_t backlog = ring->readable();
        if (backlog > cycle.frames * 2 + 256) ring->skip(backlog - cycle.frames * 2);
        const uint32_t available = std::min(ring->readable(), cycle.frames);
        while (filled < available) {
            const uint32_t count = std::min(available - filled, kScratchFrames);
            if (ring->channelCount() == channels) {
                ring->readInto(out.channels(), count, filled);
            } else {
                ring->readInto(scratch_->channels(), count);
                float* planes[AudioFormat::kMaxChannels];
                for (uint32_t c = 0; c < channels; ++c) planes[c] = out.channel(c) + filled;
                mapChannels(scratch_->channels(), ring->channelCount(), planes, channels, count);
            }
            filled += count;
        }
    }
    for (uint32_t c = 0; c < channels; ++c)
        std::memset(out.channel(c) + filled, 0, sizeof(float) * (cycle.frames - filled));
}

}  // namespace tl
