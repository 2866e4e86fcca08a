#include "audio/units/DynamicsProcessor.h"

#include <algorithm>
#include <cmath>

#include "audio/units/DspSupport.h"

namespace tl {

namespace {
constexpr float kDbPerLog2 = 6.0205999f;   // 20 log10(2)
constexpr float kLog2PerDb = 0.16609640f;  // 1 / kDbPerLog2
constexpr float kLog2OfE = 1.44269504f;
constexpr float kFloorDb = -120.0f;

// The static curve: the gain change in dB for a steady level of `levelDb` (before the master
// gain). Both sides are worked out for every frame and one is chosen, so that the compiler can
// do it for several frames at once.
inline float gainChangeDb(float levelDb, float threshold, float headRoom, float expansionThreshold,
                          float expansionSlope) {
    // Compressed: output = threshold + headRoom (1 - e^(-over / headRoom)).
    const float over = levelDb - threshold;
    const float compressed = threshold + headRoom * (1.0f - dsp::fastExp2(-over / headRoom * kLog2OfE)) - levelDb;
    const float expanded = std::max((levelDb - expansionThreshold) * expansionSlope, kFloorDb);
    const float belowOrLevel = levelDb < expansionThreshold ? expanded : 0.0f;
    return levelDb > threshold ? compressed : belowOrLevel;
}

}  // namespace

DynamicsProcessor::DynamicsProcessor()
    : TableEffect({
          {0, "threshold", "Threshold", "dB", -40, 20, -20},
          {1, "headRoom", "Head Room", "dB", 0.1f, 40, 5},
          {2, "expansionRatio", "Expansion Ratio", "", 1, 50, 2},
          {3, "expansionThreshold", "Expansion Threshold", "dB", -120, 0, -100},
          {4, "attackTime", "Attack Time", "s", 0.0001f, 0.2f, 0.001f},
          {5, "releaseTime", "Release Time", "s", 0.01f, 3, 0.05f},
          {6, "masterGain", "Master Gain", "dB", -40, 40, 0},
      }) {}

void DynamicsProcessor::prepare(double sampleRate, uint32_t /*channelCount*/, uint32_t maxFrames) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100;
    gains_.assign(std::max<uint32_t>(maxFrames, 64), 1.0f);
    envelope_ = 0;
    seenChanges_ = 0;
}

void DynamicsProcessor::process(float* const* channels, uint32_t channelCount, uint32_t frames) {
    if (bypass() || gains_.empty() || channelCount == 0) return;
    const uint64_t changes = params_.changeCount();
    if (changes != seenChanges_) {
        seenChanges_ = changes;
        threshold_ = params_[threshold];
        headRoom_ = params_[headRoom];
        expansionThreshold_ = params_[expansionThreshold];
        expansionSlope_ = params_[expansionRatio] - 1.0f;
        attack_ = dsp::onePoleCoefficient(params_[attackTime], sampleRate_);
        release_ = dsp::onePoleCoefficient(params_[releaseTime], sampleRate_);
        master_ = dsp::dbToGain(params_[masterGain]);
    }
    const auto chunk = static_cast<uint32_t>(gains_.size());
    for (uint32_t offset = 0; offset < frames; offset += chunk)
        processChunk(channels, channelCount, offset, std::min(chunk, frames - offset));
}

// Three passes over the chunk: the linked peak of each frame, the envelope (the one recurrence),
// then the gain of each frame from the static curve. Only the middle pass depends on the frame
// before, so the other two run on several frames at once; the arithmetic per frame is unchanged.
void DynamicsProcessor::processChunk(float* const* channels, uint32_t channelCount, uint32_t offset,
                                     uint32_t frames) {
    dsp::DenormalGuard denormals;
    float* gains = gains_.data();
    std::fill(gains, gains + frames, 0.0f);
    for (uint32_t c = 0; c < channelCount; ++c) {
        const float* samples = channels[c] + offset;
        for (uint32_t i = 0; i < frames; ++i) gains[i] = std::max(gains[i], std::abs(samples[i]));
    }
    float env = envelope_;
    for (uint32_t i = 0; i < frames; ++i) {
        const float peak = gains[i];
        env += (peak > env ? attack_ : release_) * (peak - env);
        gains[i] = env;
    }
    envelope_ = env;
    const float threshold = threshold_, headRoom = headRoom_, expansionThreshold = expansionThreshold_,
                expansionSlope = expansionSlope_, master = master_;
    for (uint32_t i = 0; i < frames; ++i) {
        const float levelDb = kDbPerLog2 * dsp::fastLog2(std::max(gains[i], 1e-7f));
        gains[i] = dsp::fastExp2(gainChangeDb(levelDb, threshold, headRoom, expansionThreshold, expansionSlope) *
                                 kLog2PerDb) *
                   master;
    }
    for (uint32_t c = 0; c < channelCount; ++c) {
        float* samples = channels[c] + offset;
        for (uint32_t i = 0; i < frames; ++i) samples[i] *= gains[i];
    }
}

void DynamicsProcessor::reset() { envelope_ = 0; }

}  // namespace tl
