#pragma once
// Small audio fixtures for the beat detector's tests: 32-bit float WAV files written directly, and
// click tracks at a known tempo.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "audio/AudioFileWriter.h"

namespace tl::test {

// Writes interleaved float frames as a 32-bit float WAV through the program's one writer.
inline void writeFloatWav(const std::filesystem::path& path, const std::vector<float>& interleaved,
                          uint32_t channels, uint32_t sampleRate) {
    const double rate = sampleRate;
    tl::AudioFileWriter writer(path, {{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", rate},
                                      {"AVNumberOfChannelsKey", channels}, {"AVLinearPCMBitDepthKey", 32},
                                      {"AVLinearPCMIsFloatKey", true}});
    const auto frames = uint32_t(interleaved.size() / channels);
    if (frames > 0) {
        tl::AudioBuffer buffer({rate, channels}, frames);
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < channels; ++c) buffer.channel(c)[f] = interleaved[size_t(f) * channels + c];
        buffer.setFrameLength(frames);
        writer.write(buffer);
    }
    writer.finish();
}

// Mono clicks: a 5 ms decaying burst of a 2 kHz tone on every beat, starting at `first` seconds;
// with `swing` every second beat is late by that fraction of a beat.
inline std::vector<float> clickTrack(double bpm, double seconds, uint32_t sampleRate, double first = 0.25,
                                     double swing = 0) {
    std::vector<float> x(size_t(seconds * sampleRate), 0.f);
    const double beat = 60.0 / bpm;
    for (int i = 0;; ++i) {
        const double t = first + i * beat + (i % 2 == 1 ? swing * beat : 0);
        const size_t start = size_t(t * sampleRate);
        if (start >= x.size()) break;
        for (size_t j = 0; j < size_t(0.005 * sampleRate) && start + j < x.size(); ++j) {
            const double tt = double(j) / sampleRate;
            x[start + j] += float(0.8 * std::exp(-tt / 0.0015) * std::sin(2 * M_PI * 2000 * tt));
        }
    }
    return x;
}

}  // namespace tl::test
