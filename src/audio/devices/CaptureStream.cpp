#include "audio/devices/CaptureStream.h"

#include <algorithm>
#include <cmath>

namespace tl {

CaptureDeinterleaver::CaptureDeinterleaver(uint32_t channels, uint32_t maxFrames)
    : channels_(std::max<uint32_t>(channels, 1)), maxFrames_(std::max<uint32_t>(maxFrames, 1)),
      storage_(static_cast<size_t>(channels_) * maxFrames_), planes_(channels_) {
    for (uint32_t c = 0; c < channels_; ++c) planes_[c] = storage_.data() + static_cast<size_t>(c) * maxFrames_;
}

void CaptureDeinterleaver::deliver(const float* interleaved, uint32_t frames, uint64_t hostTime, double sampleRate,
                                   CaptureSink& sink) {
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t slice = std::min(frames - done, maxFrames_);
        const float* in = interleaved ? interleaved + static_cast<size_t>(done) * channels_ : nullptr;
        for (uint32_t c = 0; c < channels_; ++c) {
            float* plane = planes_[c];
            if (in) {
                for (uint32_t i = 0; i < slice; ++i) plane[i] = in[static_cast<size_t>(i) * channels_ + c];
            } else {
                std::fill_n(plane, slice, 0.0f);  // the device delivered no data for this block
            }
        }
        const auto offset = static_cast<uint64_t>(std::llround(done * 1e9 / sampleRate));
        sink.captureInput(planes_.data(), channels_, slice, hostTime + offset);
        done += slice;
    }
}

}  // namespace tl
