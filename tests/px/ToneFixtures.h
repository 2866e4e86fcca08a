#pragma once
// Synthetic tones for the pitch tests: float mono or multi-channel buffers of known frequency.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "px/PCMBuffer.h"

namespace px::test {

enum class Wave { sine, saw };

// A tone at `frequency` Hz with amplitude 0.5, plus white noise of the given peak amplitude
// (from a fixed seed, so every run sees the same samples).
inline float toneSample(Wave wave, double frequency, double sampleRate, uint32_t i) {
    const double phase = frequency * i / sampleRate;
    if (wave == Wave::sine) return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * phase));
    return static_cast<float>(0.5 * (2 * (phase - std::floor(phase)) - 1));
}

inline PCMBufferRef tone(Wave wave, double frequency, uint32_t frames, double sampleRate = 44100, float noise = 0,
                         uint32_t channels = 1) {
    auto buffer = PCMBuffer::make(PCMFormat::standard(sampleRate, channels), frames);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-1, 1);
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData()[c][i] = toneSample(wave, frequency, sampleRate, i) + noise * spread(random);
    buffer->setFrameLength(frames);
    return buffer;
}

}  // namespace px::test
