#include "audio/units/PeakLimiter.h"

#include <algorithm>
#include <cmath>

#include "audio/units/DspSupport.h"

namespace tl {

PeakLimiter::PeakLimiter()
    : TableEffect({
          {0, "attackTime", "Attack Time", "s", 0.001f, 0.03f, 0.012f},
          {1, "decayTime", "Decay Time", "s", 0.001f, 0.06f, 0.024f},
          {2, "preGain", "Pre Gain", "dB", -40, 40, 0},
      }) {}

uint32_t PeakLimiter::lookAheadFrames() const {
    return static_cast<uint32_t>(std::max<long>(1, std::lround(params_[attackTime] * sampleRate_)));
}

double PeakLimiter::latencySeconds() const { return lookAheadFrames() / sampleRate_; }

double PeakLimiter::tailSeconds() const { return latencySeconds() + params_[decayTime]; }

void PeakLimiter::prepare(double sampleRate, uint32_t channelCount, uint32_t /*maxFrames*/) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100;
    const auto maxWindow = static_cast<size_t>(std::ceil(kMaxAttackSeconds * sampleRate_)) + 2;
    size_t capacity = 1;
    while (capacity < maxWindow + 1) capacity <<= 1;
    mask_ = capacity - 1;
    lines_.assign(channelCount, std::vector<float>(capacity, 0.0f));
    queuePositions_.assign(maxWindow + 1, 0);
    queueGains_.assign(maxWindow + 1, 1.0f);
    averageRing_.assign(maxWindow + 1, 1.0f);
    seenChanges_ = 0;
    reset();
}

void PeakLimiter::restartWindow(uint32_t window) {
    window_ = window;
    queueHead_ = queueSize_ = 0;
    std::fill(averageRing_.begin(), averageRing_.end(), gain_);
    averageSum_ = static_cast<double>(gain_) * window;
    averageSlot_ = static_cast<uint32_t>(frameCount_ % window);
}

void PeakLimiter::reset() {
    for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
    position_ = 0;
    frameCount_ = 0;
    gain_ = 1;
    restartWindow(lookAheadFrames() + 1);
}

void PeakLimiter::process(float* const* channels, uint32_t channelCount, uint32_t frames) {
    if (bypass() || lines_.empty()) return;
    dsp::DenormalGuard denormals;
    const uint64_t changes = params_.changeCount();
    if (changes != seenChanges_) {
        seenChanges_ = changes;
        preGain_ = dsp::dbToGain(params_[preGain]);
        release_ = dsp::onePoleCoefficient(params_[decayTime], sampleRate_);
        // A window of W frames delays the output by W - 1 frames: the look-ahead.
        const uint32_t window = lookAheadFrames() + 1;
        if (window != window_) restartWindow(window);
    }
    // A chunk writes all its frames into the delay lines before it reads any back, so it may not
    // be longer than the frames between the newest write and the oldest read.
    const size_t size = mask_ + 1;
    const size_t room = size > window_ - 1 ? size - (window_ - 1) : 1;
    const auto reach = static_cast<uint32_t>(std::clamp<size_t>(room, 1, kChunk));
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(reach, frames - done);
        processChunk(channels, std::min<uint32_t>(channelCount, static_cast<uint32_t>(lines_.size())), done, n);
        done += n;
    }
}

// Three passes over the chunk: the input into the delay lines with the peak of each frame, the
// gain of each frame (the one recurrence), then the delayed frames through that gain. The
// arithmetic per frame is that of doing the three one frame at a time.
void PeakLimiter::processChunk(float* const* channels, uint32_t count, uint32_t offset, uint32_t frames) {
    float* gains = chunkGains_.data();
    std::fill(gains, gains + frames, 0.0f);
    const size_t start = position_;
    for (uint32_t c = 0; c < count; ++c) {
        const float* in = channels[c] + offset;
        float* line = lines_[c].data();
        for (uint32_t i = 0; i < frames; ++i) {
            const float x = in[i] * preGain_;
            line[(start + i) & mask_] = x;
            gains[i] = std::max(gains[i], std::abs(x));
        }
    }

    const size_t capacity = queueGains_.size();
    const uint32_t window = window_;
    for (uint32_t i = 0; i < frames; ++i) {
        const float peak = gains[i];
        const float needed = peak > kCeiling ? kCeiling / peak : 1.0f;

        // Running minimum of the needed gain over the last `window` frames.
        while (queueSize_ > 0) {
            size_t last = queueHead_ + queueSize_ - 1;
            if (last >= capacity) last -= capacity;
            if (queueGains_[last] < needed) break;
            --queueSize_;
        }
        size_t tail = queueHead_ + queueSize_;
        if (tail >= capacity) tail -= capacity;
        queuePositions_[tail] = frameCount_;
        queueGains_[tail] = needed;
        ++queueSize_;
        if (queuePositions_[queueHead_] + window <= frameCount_) {
            if (++queueHead_ == capacity) queueHead_ = 0;
            --queueSize_;
        }
        const float minimum = queueGains_[queueHead_];

        // Its average over the same window is at most the gain of the frame leaving the delay now.
        float& slot = averageRing_[averageSlot_];
        if (++averageSlot_ == window) averageSlot_ = 0;
        averageSum_ += static_cast<double>(minimum) - slot;
        slot = minimum;
        const auto smoothed = static_cast<float>(averageSum_ / window);
        // Falls at once with the ramp, rises no faster than the decay time allows.
        gain_ = std::min(smoothed, gain_ + (smoothed - gain_) * release_);
        gains[i] = gain_;
        ++frameCount_;
    }

    const size_t size = mask_ + 1;
    const size_t from = (start - (window - 1)) & mask_;
    const uint32_t firstRun = static_cast<uint32_t>(std::min<size_t>(frames, size - from));
    for (uint32_t c = 0; c < count; ++c) {
        float* out = channels[c] + offset;
        const float* line = lines_[c].data();
        for (uint32_t i = 0; i < firstRun; ++i) out[i] = std::clamp(line[from + i] * gains[i], -kCeiling, kCeiling);
        for (uint32_t i = firstRun; i < frames; ++i)
            out[i] = std::clamp(line[i - firstRun] * gains[i], -kCeiling, kCeiling);
    }
    position_ = (start + frames) & mask_;
}

}  // namespace tl
