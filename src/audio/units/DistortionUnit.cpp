#include "audio/units/DistortionUnit.h"

#include <algorithm>
#include <cmath>

#include "audio/units/DspSupport.h"

namespace tl {

namespace {

constexpr double kMaxCombSeconds = 0.5;

struct Character {
    const char* name;
    // In parameter order: delay ms, decay, delay mix, decimation, rounding, decimation mix, linear,
    // squared, cubic, polynomial mix, ring freq 1, ring freq 2, ring balance, ring mix, pre-gain dB,
    // final mix.
    float values[16];
};

constexpr Character kCharacters[DistortionUnit::kPresetCount] = {
    {"Drums Bit Brush", {0.1f, 1, 0, 30, 75, 80, 1, 0, 0, 0, 100, 100, 50, 0, -6, 100}},
    {"Drums Buffer Beats", {60, 3, 50, 20, 30, 60, 1, 0, 2, 30, 100, 100, 50, 0, -3, 100}},
    {"Drums LoFi", {0.1f, 1, 0, 60, 50, 100, 1, 1, 1, 40, 100, 100, 50, 0, 0, 100}},
    {"Multi-Broken Speaker", {0.5f, 2, 30, 10, 40, 50, 0.5f, 6, 8, 100, 100, 100, 50, 0, 6, 100}},
    {"Multi-Cellphone Concert", {0.1f, 1, 0, 70, 60, 100, 1, 0, 4, 60, 2000, 3000, 50, 10, 0, 100}},
    {"Multi-Decimated 1", {0.1f, 1, 0, 50, 20, 100, 1, 0, 0, 0, 100, 100, 50, 0, -6, 100}},
    {"Multi-Decimated 2", {0.1f, 1, 0, 65, 35, 100, 1, 0, 0, 0, 100, 100, 50, 0, -6, 100}},
    {"Multi-Decimated 3", {0.1f, 1, 0, 80, 50, 100, 1, 0, 0, 0, 100, 100, 50, 0, -6, 100}},
    {"Multi-Decimated 4", {0.1f, 1, 0, 92, 65, 100, 1, 0, 0, 0, 100, 100, 50, 0, -6, 100}},
    {"Multi-Distorted Funk", {8, 1.5f, 20, 0, 0, 0, 1, 8, 4, 70, 100, 100, 50, 0, 0, 80}},
    {"Multi-Distorted Cubed", {0.1f, 1, 0, 0, 0, 0, 0.3f, 0, 12, 100, 100, 100, 50, 0, 3, 100}},
    {"Multi-Distorted Squared", {0.1f, 1, 0, 0, 0, 0, 0.3f, 12, 0, 100, 100, 100, 50, 0, 3, 100}},
    {"Multi-Echo 1", {250, 5, 50, 0, 0, 0, 1, 0, 2, 20, 100, 100, 50, 0, -6, 100}},
    {"Multi-Echo 2", {400, 10, 60, 20, 20, 50, 1, 0, 0, 0, 100, 100, 50, 0, -6, 100}},
    {"Multi-Echo Tight 1", {40, 4, 50, 0, 0, 0, 1, 0, 0, 0, 100, 100, 50, 0, -6, 100}},
    {"Multi-Echo Tight 2", {75, 8, 60, 0, 0, 0, 1, 0, 3, 30, 100, 100, 50, 0, -6, 100}},
    {"Multi-Everything Is Broken", {120, 12, 40, 75, 60, 80, 1, 10, 10, 80, 440, 1250, 40, 40, 6, 100}},
    {"Speech Alien Chatter", {20, 3, 30, 0, 0, 0, 1, 0, 0, 0, 180, 560, 50, 100, -6, 100}},
    {"Speech Cosmic Interference", {150, 6, 30, 40, 30, 50, 1, 0, 0, 0, 0.5f, 2200, 60, 70, -6, 100}},
    {"Speech Golden Pi", {0.1f, 1, 0, 0, 0, 0, 1, 0, 2, 30, 314.159f, 3141.59f, 30, 60, -6, 100}},
    {"Speech Radio Tower", {0.1f, 1, 0, 55, 55, 100, 1, 3, 6, 70, 3000, 3000, 50, 5, 6, 100}},
    {"Speech Waves", {30, 2, 30, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1.5f, 50, 100, -6, 100}},
};

}  // namespace

DistortionUnit::DistortionUnit()
    : TableEffect({
          {0, "delay", "Delay", "ms", 0.1f, 500, 0.1f},
          {1, "decay", "Decay", "", 0.1f, 50, 1},
          {2, "delayMix", "Delay Mix", "%", 0, 100, 50},
          {3, "decimation", "Decimation", "%", 0, 100, 50},
          {4, "rounding", "Rounding", "%", 0, 100, 0},
          {5, "decimationMix", "Decimation Mix", "%", 0, 100, 50},
          {6, "linearTerm", "Linear Term", "", 0, 1, 1},
          {7, "squaredTerm", "Squared Term", "", 0, 20, 0},
          {8, "cubicTerm", "Cubic Term", "", 0, 20, 0},
          {9, "polynomialMix", "Polynomial Mix", "%", 0, 100, 50},
          {10, "ringModFreq1", "Ring Mod Freq 1", "Hz", 0.5f, 8000, 100},
          {11, "ringModFreq2", "Ring Mod Freq 2", "Hz", 0.5f, 8000, 100},
          {12, "ringModBalance", "Ring Mod Balance", "%", 0, 100, 50},
          {13, "ringModMix", "Ring Mod Mix", "%", 0, 100, 0},
          {14, "preGain", "Soft Clip Gain", "dB", -80, 20, -6},
          {15, "wetDryMix", "Final Mix", "%", 0, 100, 50},
      }) {}

std::vector<EffectUnit::Preset> DistortionUnit::factoryPresets() const {
    std::vector<Preset> presets;
    for (int i = 0; i < kPresetCount; ++i) presets.push_back({i, kCharacters[i].name});
    return presets;
}

bool DistortionUnit::loadFactoryPreset(int number) {
    if (number < 0 || number >= kPresetCount) return false;
    preset_.store(number, std::memory_order_relaxed);
    for (size_t p = 0; p < 16; ++p) params_.setAt(p, kCharacters[number].values[p]);
    return true;
}

void DistortionUnit::prepare(double sampleRate, uint32_t channelCount, uint32_t /*maxFrames*/) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100;
    size_t size = 1;
    while (size < static_cast<size_t>(kMaxCombSeconds * sampleRate_) + 2) size <<= 1;
    combMask_ = size - 1;
    channels_.assign(channelCount, Channel{});
    for (auto& channel : channels_) channel.comb.assign(size, 0.0f);
    seenChanges_ = 0;
    reset();
}

void DistortionUnit::reset() {
    for (auto& channel : channels_) {
        std::fill(channel.comb.begin(), channel.comb.end(), 0.0f);
        channel.held = channel.dcIn = channel.dcOut = 0;
        channel.holdPhase = 1;
    }
    combPosition_ = 0;
    running_ = false;
    oscCos_ = {1, 1};
    oscSin_ = {0, 0};
}

double DistortionUnit::tailSeconds() const {
    // The comb repeats fall 60 dB over `decay` repeats.
    return params_[delayMix] > 0 ? params_[delay] / 1000.0 * (1.0 + params_[decay]) : 0.0;
}

void DistortionUnit::configure() {
    const double fs = sampleRate_;
    combDelay_ = std::clamp<size_t>(static_cast<size_t>(std::lround(params_[delay] / 1000.0 * fs)), 1, combMask_);
    // Decay counts the repeats it takes the comb to fall by 60 dB.
    combFeedback_ = std::pow(10.0f, -3.0f / params_[decay]);
    combMix_ = params_[delayMix] / 100.0f;
    // Decimation holds each sample for up to 64 frames; rounding takes the depth from 24 bits
    // down to 2.
    const float d = 1.0f - params_[decimation] / 100.0f;
    holdStep_ = std::max(d * d, 1.0f / 64.0f);
    levels_ = params_[rounding] > 0 ? std::exp2(23.0f - 22.0f * params_[rounding] / 100.0f) : 0.0f;
    decimateMix_ = params_[decimationMix] / 100.0f;
    linear_ = params_[linearTerm];
    squared_ = params_[squaredTerm];
    cubic_ = params_[cubicTerm];
    polyMix_ = params_[polynomialMix] / 100.0f;
    for (int o = 0; o < 2; ++o) {
        const double w = 2 * dsp::kPi * params_[o ? ringModFreq2 : ringModFreq1] / fs;
        oscStepCos_[o] = static_cast<float>(std::cos(w));
        oscStepSin_[o] = static_cast<float>(std::sin(w));
    }
    ringBalance_ = params_[ringModBalance] / 100.0f;
    ringMix_ = params_[ringModMix] / 100.0f;
    drive_ = dsp::dbToGain(params_[preGain]);
    finalMix_ = params_[wetDryMix] / 100.0f;
    dcCoefficient_ = static_cast<float>(1.0 - 2 * dsp::kPi * 10.0 / fs);
}

void DistortionUnit::process(float* const* channels, uint32_t channelCount, uint32_t frames) {
    if (bypass() || channels_.empty()) return;
    dsp::DenormalGuard denormals;
    const uint64_t changes = params_.changeCount();
    if (changes != seenChanges_) {
        seenChanges_ = changes;
        configure();
    }
    const uint32_t count = std::min<uint32_t>(channelCount, static_cast<uint32_t>(channels_.size()));
    const std::array<float, 2> startCos = oscCos_, startSin = oscSin_;
    const float mixStart = running_ ? appliedFinalMix_ : finalMix_;
    const float mixStep = (finalMix_ - mixStart) / static_cast<float>(std::max(frames, 1u));
    for (uint32_t c = 0; c < count; ++c) {
        Channel& ch = channels_[c];
        float* samples = channels[c];
        float* comb = ch.comb.data();
        size_t position = combPosition_;
        float cos1 = startCos[0], sin1 = startSin[0], cos2 = startCos[1], sin2 = startSin[1];
        for (uint32_t i = 0; i < frames; ++i, position = (position + 1) & combMask_) {
            const float x = samples[i];

            // Feedback comb.
            const float echo = comb[(position - combDelay_) & combMask_];
            comb[position] = x + combFeedback_ * echo;
            float s = x + combMix_ * (echo - x);

            // Sample-and-hold decimation, then bit rounding.
            ch.holdPhase += holdStep_;
            if (ch.holdPhase >= 1.0f) {
                ch.holdPhase -= 1.0f;
                ch.held = levels_ > 0 ? std::nearbyint(s * levels_) / levels_ : s;
            }
            s += decimateMix_ * (ch.held - s);

            // Ring modulation by a blend of two sines.
            const float c1 = cos1 * oscStepCos_[0] - sin1 * oscStepSin_[0];
            sin1 = sin1 * oscStepCos_[0] + cos1 * oscStepSin_[0];
            cos1 = c1;
            const float c2 = cos2 * oscStepCos_[1] - sin2 * oscStepSin_[1];
            sin2 = sin2 * oscStepCos_[1] + cos2 * oscStepSin_[1];
            cos2 = c2;
            const float carrier = sin1 + ringBalance_ * (sin2 - sin1);
            s += ringMix_ * (s * carrier - s);

            // Pre-gain into the waveshaper; the squared term's offset is taken out again.
            const float driven = s * drive_;
            const float shaped = driven * (linear_ + driven * (squared_ + driven * cubic_));
            const float blocked = shaped - ch.dcIn + dcCoefficient_ * ch.dcOut;
            ch.dcIn = shaped;
            ch.dcOut = blocked;
            const float wet = dsp::softClip(driven + polyMix_ * (blocked - driven));

            samples[i] = x + (mixStart + mixStep * static_cast<float>(i + 1)) * (wet - x);
        }
        if (c + 1 == count) {
            oscCos_ = {cos1, cos2};
            oscSin_ = {sin1, sin2};
        }
    }
    combPosition_ = (combPosition_ + frames) & combMask_;
    appliedFinalMix_ = finalMix_;
    running_ = true;
    for (int o = 0; o < 2; ++o) {
        const float norm = 1.0f / std::sqrt(oscCos_[o] * oscCos_[o] + oscSin_[o] * oscSin_[o]);
        oscCos_[o] *= norm;
        oscSin_[o] *= norm;
    }
}

}  // namespace tl
