#pragma once
// Signals and small files for the audio file and converter tests: tones made in the test, files
// written with the program's own writer or with the reference command-line tools (ffmpeg, lame).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "platform/Error.h"

extern char** environ;

namespace tl::test {

// A tone per channel: channel c plays `frequency` × (c + 1), so swapped or copied channels show.
inline AudioBuffer tone(const AudioFormat& format, uint32_t frames, double frequency = 441, float amplitude = 0.5f) {
    AudioBuffer buffer(format, frames);
    for (uint32_t c = 0; c < format.channelCount; ++c) {
        float* plane = buffer.channel(c);
        const double step = 2 * M_PI * frequency * (c + 1) / format.sampleRate;
        for (uint32_t i = 0; i < frames; ++i) plane[i] = amplitude * static_cast<float>(std::sin(step * i));
    }
    buffer.setFrameLength(frames);
    return buffer;
}

inline void writeAudio(const std::filesystem::path& path, const nlohmann::json& settings, const AudioBuffer& buffer) {
    AudioFileWriter writer(path, settings);
    writer.write(buffer);
    writer.finish();
}

inline nlohmann::json pcmSettings(double rate, uint32_t channels, uint32_t bits, bool isFloat = false) {
    return {{"AVFormatIDKey", "lpcm"},        {"AVSampleRateKey", rate},      {"AVNumberOfChannelsKey", channels},
            {"AVLinearPCMBitDepthKey", bits}, {"AVLinearPCMIsFloatKey", isFloat}};
}

// Every frame of a file, read in blocks of `block` frames.
inline AudioBuffer readWhole(const std::filesystem::path& path, uint32_t block = 1000) {
    auto file = AudioFile::open(path);
    const auto frames = static_cast<uint32_t>(file->length());
    AudioBuffer all(file->processingFormat(), frames);
    AudioBuffer part(file->processingFormat(), block);
    uint32_t done = 0;
    while (uint32_t got = file->read(part)) {
        all.copyFrom(part, 0, done, got);
        done += got;
    }
    all.setFrameLength(done);
    return all;
}

inline float maxDifference(const AudioBuffer& a, uint32_t aStart, const AudioBuffer& b, uint32_t bStart, uint32_t frames) {
    float worst = 0;
    for (uint32_t c = 0; c < a.channelCount(); ++c)
        for (uint32_t i = 0; i < frames; ++i)
            worst = std::max(worst, std::fabs(a.channel(c)[aStart + i] - b.channel(c)[bStart + i]));
    return worst;
}

// The frequency of a steady tone from its upward zero crossings (skipping `skip` frames at each end).
inline double zeroCrossingFrequency(const float* samples, uint32_t frames, double rate, uint32_t skip = 2000) {
    double first = -1, last = -1;
    int crossings = 0;
    for (uint32_t i = skip + 1; i + skip < frames; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double at = (i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);  // linear interpolation
            if (first < 0) first = at;
            else ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? crossings * rate / (last - first) : 0;
}

// Runs a program with an argument vector; true when it exits with 0.
inline bool runTool(std::initializer_list<std::string> arguments) {
    std::vector<std::string> args(arguments);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The message of the tl::Error an action throws, or "" when it throws none.
inline std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace tl::test
