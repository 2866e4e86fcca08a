#include "audio/devices/OutputRenderer.h"

#include <algorithm>
#include <cmath>

namespace tl {

OutputRenderer::OutputRenderer() { prepare(AudioFormat::stereo(48000), 512); }

void OutputRenderer::prepare(const AudioFormat& format, uint32_t maxFrames) {
    format_ = format;
    scratch_ = std::make_unique<AudioBuffer>(format, std::max<uint32_t>(maxFrames, 1));
}

bool OutputRenderer::isRenderThread() { return RealtimeList<OutputClient>::isWalkingThread(); }

void OutputRenderer::setClients(const std::vector<OutputClient*>& clients) { clients_.publish(clients); }

void OutputRenderer::render(float* interleaved, uint32_t frames, uint64_t hostTime) {
    const std::vector<OutputClient*>& clients = clients_.beginWalk();
    const uint32_t channels = format_.channelCount;
    const uint32_t capacity = scratch_->frameCapacity();
    float* const* planes = scratch_->channels();
    uint32_t done = 0;
    // A device that hands a bigger block than asked gets it in slices of the prepared size.
    while (done < frames) {
        const uint32_t slice = std::min(frames - done, capacity);
        for (uint32_t c = 0; c < channels; ++c) std::fill_n(planes[c], slice, 0.0f);
        const int64_t frame = streamFrame_.load(std::memory_order_relaxed);
        const auto offset = static_cast<uint64_t>(std::llround(done * 1e9 / format_.sampleRate));
        const OutputRenderTime time{frame, hostTime + offset};
        for (OutputClient* client : clients) client->renderOutput(planes, channels, slice, time);
        float* out = interleaved + static_cast<size_t>(done) * channels;
        for (uint32_t i = 0; i < slice; ++i)
            for (uint32_t c = 0; c < channels; ++c) out[i * channels + c] = planes[c][i];
        streamFrame_.store(frame + slice, std::memory_order_release);
        done += slice;
    }
    clients_.endWalk();
}

}  // namespace tl
