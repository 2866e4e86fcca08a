#include "audio/devices/OutputRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace tl {
namespace {
thread_local bool insideRender = false;
}

OutputRenderer::OutputRenderer() : clients_(new ClientList) { prepare(AudioFormat::stereo(48000), 512); }

OutputRenderer::~OutputRenderer() { delete clients_.load(); }

void OutputRenderer::prepare(const AudioFormat& format, uint32_t maxFrames) {
    format_ = format;
    scratch_ = std::make_unique<AudioBuffer>(format, std::max<uint32_t>(maxFrames, 1));
}

bool OutputRenderer::isRenderThread() { return insideRender; }

void OutputRenderer::setClients(const std::vector<OutputClient*>& clients) {
    const ClientList* previous = clients_.exchange(new ClientList{clients}, std::memory_order_seq_cst);
    waitForRenderToMoveOn();
    delete previous;
}

void OutputRenderer::waitForRenderToMoveOn() const {
    // The swap above and the render's own sequence step are both sequentially consistent: a render
    // that began before the swap shows an odd sequence here, and one that begins after it reads the
    // new list. So waiting for an odd sequence to move is enough.
    if (insideRender) return;  // a client removing itself from its own render: waiting never ends
    const uint64_t seen = renderSequence_.load(std::memory_order_seq_cst);
    if (seen % 2 == 0) return;
    while (renderSequence_.load(std::memory_order_acquire) == seen)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void OutputRenderer::render(float* interleaved, uint32_t frames, uint64_t hostTime) {
    renderSequence_.fetch_add(1, std::memory_order_seq_cst);
    insideRender = true;
    const ClientList* list = clients_.load(std::memory_order_seq_cst);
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
        for (OutputClient* client : list->clients) client->renderOutput(planes, channels, slice, time);
        float* out = interleaved + static_cast<size_t>(done) * channels;
        for (uint32_t i = 0; i < slice; ++i)
            for (uint32_t c = 0; c < channels; ++c) out[i * channels + c] = planes[c][i];
        streamFrame_.store(frame + slice, std::memory_order_release);
        done += slice;
    }
    insideRender = false;
    renderSequence_.fetch_add(1, std::memory_order_seq_cst);
}

}  // namespace tl
