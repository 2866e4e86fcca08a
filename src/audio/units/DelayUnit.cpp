#include "audio/units/DelayUnit.h"

#include <cmath>

namespace tl {

DelayUnit::DelayUnit()
    : TableEffect({
          {0, "wetDryMix", "Dry Wet Mix", "%", 0, 100, 100},
          {1, "delayTime", "Delay Time", "s", 0, 2, 1},
          {2, "feedback", "Feedback", "%", -100, 100, 50},
          {3, "lowPassCutoff", "Lowpass Cutoff Frequency", "Hz", 10, 22050, 15000},
      }) {
    params_.limitToNyquist(lowPassCutoff);
}

void DelayUnit::prepare(double sampleRate, uint32_t channelCount, uint32_t /*maxFrames*/) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100;
    params_.setSampleRate(sampleRate_);
    size_t capacity = 1;
    while (capacity < static_cast<size_t>(std::ceil(kMaxDelaySeconds * sampleRate_)) + 2) capacity <<= 1;
    mask_ = capacity - 1;
    channels_.assign(channelCount, Channel{});
    for (auto& channel : channels_) channel.line.assign(capacity, 0.0f);
    writeIndex_ = 0;
    fadeLength_ = std::max<uint32_t>(1, static_cast<uint32_t>(0.01 * sampleRate_));
    fadeLeft_ = 0;
    running_ = false;
    seenChanges_ = 0;
    updateSettings();
    previousDelayFrames_ = delayFrames_;
}

void DelayUnit::updateSettings() {
    mix_ = params_[wetDryMix] / 100.0f;
    feedback_ = params_[feedback] / 100.0f;
    const double cutoff = params_[lowPassCutoff];
    // A cutoff at the top of the band leaves the repeats unfiltered (and an impulse exact).
    filtering_ = cutoff < 0.49 * sampleRate_;
    if (filtering_) filterDesign_ = dsp::Biquad::lowPass(sampleRate_, cutoff, 0.70710678118654752);
    const auto frames = static_cast<size_t>(std::lround(params_[delayTime] * sampleRate_));
    if (frames != delayFrames_) {
        // A change during a fade finishes that fade at once and starts a new one from its target.
        previousDelayFrames_ = delayFrames_;
        delayFrames_ = frames;
        fadeLeft_ = running_ ? fadeLength_ : 0;
    }
}

void DelayUnit::process(float* const* channels, uint32_t channelCount, uint32_t frames) {
    if (bypass() || channels_.empty()) return;
    dsp::DenormalGuard denormals;
    const uint64_t changes = params_.changeCount();
    if (changes != seenChanges_) {
        seenChanges_ = changes;
        updateSettings();
    }
    const uint32_t count = std::min<uint32_t>(channelCount, static_cast<uint32_t>(channels_.size()));
    // A changed mix glides across the block instead of stepping.
    const float mixStart = running_ ? appliedMix_ : mix_;
    const float mixStep = (mix_ - mixStart) / static_cast<float>(std::max(frames, 1u));
    const float fb = feedback_;
    const size_t mask = mask_;
    const uint32_t fadeAtStart = fadeLeft_;
    for (uint32_t c = 0; c < count; ++c) {
        float* samples = channels[c];
        float* line = channels_[c].line.data();
        dsp::BiquadState& filter = channels_[c].filter;
        size_t w = writeIndex_;
        uint32_t fade = fadeAtStart;
        for (uint32_t i = 0; i < frames; ++i, w = (w + 1) & mask) {
            const float x = samples[i];
            float echo;
            if (delayFrames_ == 0 && fade == 0) {
                // No delay: the wet signal is the filtered input; an echo at zero delay cannot repeat.
                echo = filtering_ ? filter.tick(filterDesign_, x) : x;
                line[w] = x;
            } else {
                float tap = delayFrames_ ? line[(w - delayFrames_) & mask] : x;
                if (fade) {
                    const float a = static_cast<float>(fade) / static_cast<float>(fadeLength_);
                    const float old = previousDelayFrames_ ? line[(w - previousDelayFrames_) & mask] : x;
                    tap = a * old + (1.0f - a) * tap;
                    --fade;
                }
                echo = filtering_ ? filter.tick(filterDesign_, tap) : tap;
                line[w] = x + fb * echo;
            }
            const float wet = mixStart + mixStep * static_cast<float>(i + 1);
            samples[i] = x + wet * (echo - x);
        }
        if (c + 1 == count) fadeLeft_ = fade;
    }
    writeIndex_ = (writeIndex_ + frames) & mask;
    appliedMix_ = mix_;
    running_ = true;
}

void DelayUnit::reset() {
    for (auto& channel : channels_) {
        std::fill(channel.line.begin(), channel.line.end(), 0.0f);
        channel.filter.clear();
    }
    fadeLeft_ = 0;
    previousDelayFrames_ = delayFrames_;
    running_ = false;
}

double DelayUnit::tailSeconds() const {
    const double time = params_[delayTime];
    const double f = std::min(std::abs(params_[feedback]) / 100.0, 0.999);
    if (f <= 0.001) return time;
    // Echoes fall by the feedback per repeat: 60 dB down after ln(0.001) / ln(f) repeats.
    return std::min(time * (1.0 + std::log(0.001) / std::log(f)), 60.0);
}

}  // namespace tl
