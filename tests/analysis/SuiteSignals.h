#pragma once
// Small sound files for the analysis suite's tests, written as 44.1 kHz float WAV, and the error
// sentence a measurement ends with.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioFileWriter.h"
#include "mcp/MCPTool.h"

namespace tl::test {

inline void writeWav(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels,
                     double rate = 44100) {
    const auto count = static_cast<uint32_t>(channels.size());
    const auto frames = static_cast<uint32_t>(channels[0].size());
    AudioBuffer buffer({rate, count}, std::max<uint32_t>(frames, 1));
    for (uint32_t c = 0; c < count; ++c) std::copy(channels[c].begin(), channels[c].end(), buffer.channel(c));
    buffer.setFrameLength(frames);
    AudioFileWriter writer(path, {{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", rate},
                                  {"AVNumberOfChannelsKey", count}, {"AVLinearPCMBitDepthKey", 32},
                                  {"AVLinearPCMIsFloatKey", true}},
                           ExistingFilePolicy::replace);
    writer.write(buffer);
    writer.finish();
}

inline void writeMono(const std::filesystem::path& path, const std::vector<float>& samples) {
    writeWav(path, {samples});
}

inline std::vector<float> sine(size_t n, double hz, double amplitude, double rate = 44100) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    return x;
}

// Adds Gaussian noise of the given rms to x[from, to).
inline void addNoise(std::vector<float>& x, double rms, size_t from, size_t to, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(rms));
    for (size_t i = from; i < std::min(to, x.size()); ++i) x[i] += gauss(random);
}

// The sentence of the MCPToolError that `run` throws; empty when it throws none.
inline std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const MCPToolError& error) {
        return error.what();
    }
    return "";
}

}  // namespace tl::test
