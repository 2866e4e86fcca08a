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
    const uint32_t count = std::min<uint32_t>(channelCount, static_cast<uint32_t>(lines_.size()));
    const size_t capacity = queueGains_.size();
    const uint32_t window = window_;
    const size_t delay = window - 1;
    for (uint32_t i = 0; i < frames; ++i) {
        float peak = 0;
        for (uint32_t c = 0; c < count; ++c) {
            const float x = channels[c][i] * preGain_;
            lines_[c][position_] = x;
            peak = std::max(peak, std::abs(x));
        }
        const float needed = peak > kCeiling ? kCeiling / peak : 1.0f;

        // Running minimum of the needed gain over the last `window` frames.
        while (queueSize_ > 0 && queueGains_[(queueHead_ + queueSize_ - 1) % capacity] >= needed) --queueSize_;
        const size_t tail = (queueHead_ + queueSize_) % capacity;
        queuePositions_[tail] = frameCount_;
        queueGains_[tail] = needed;
        ++queueSize_;
        if (queuePositions_[queueHead_] + window <= frameCount_) {
            queueHead_ = (queueHead_ + 1) % capacity;
            --queueSize_;
        }
        const float minimum = queueGains_[queueHead_];

        // Its average over the same window is at most the gain of the frame leaving the delay now.
        float& slot = averageRing_[frameCount_ % window];
        averageSum_ += static_cast<double>(minimum) - slot;
        slot = minimum;
        const auto smoothed = static_cast<float>(averageSum_ / window);
        // Falls at once with the ramp, rises no faster than the decay time allows.
        gain_ = std::min(smoothed, gain_ + (smoothed - gain_) * release_);

        const size_t out = (position_ - delay) & mask_;
        for (uint32_t c = 0; c < count; ++c)
            channels[c][i] = std::clamp(lines_[c][out] * gain_, -kCeiling, kCeiling);
        position_ = (position_ + 1) & mask_;
        ++frameCount_;
    }
}

}  // namespace tl
