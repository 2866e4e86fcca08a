// The CLAP models' one input: ten seconds of mono audio at 48 kHz made from any readable sound file.
// Long files are heard at their loudest 10.5 s within the first twenty minutes; short ones are
// looped and padded with silence.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"
#include "mcp/MCPTool.h"
#include "ml/CLAPClassifier.h"
#include "platform/Error.h"

namespace tl {

namespace {

constexpr double kWindowSeconds = 10.5;
constexpr double kBlockSeconds = 0.5;
constexpr double kScanLimitSeconds = 1200;
constexpr size_t kWindowBlocks = 21;
constexpr size_t kMinimumBlocks = 22;

// Frame counts from seconds at a rate, truncated as the window and block sizes are defined.
int64_t framesFor(double seconds, double rate) { return static_cast<int64_t>(seconds * rate); }

}  // namespace

CLAPClassifier::AnalysisWindow CLAPClassifier::loudestWindow(AudioFile& file) {
    const AudioFormat format = file.processingFormat();
    const double rate = format.sampleRate;
    const int64_t length = file.length();
    const int64_t win = framesFor(kWindowSeconds, rate);
    const int64_t one = framesFor(1, rate);
    if (win + one >= length) return {0, static_cast<uint32_t>(std::max<int64_t>(0, std::min(length, win)))};

    const int64_t hop = framesFor(kBlockSeconds, rate);
    const int64_t limit = std::min(length, framesFor(kScanLimitSeconds, rate));
    // One block buffer, reused for the whole scan: memory stays at half a second of audio.
    std::optional<AudioBuffer> block;
    try {
        block.emplace(format, static_cast<uint32_t>(hop));
    } catch (const std::exception&) {
        return {0, static_cast<uint32_t>(win)};
    }

    std::vector<double> energies;
    file.setFramePosition(0);
    while (file.framePosition() < limit) {
        uint32_t frames = 0;
        try {
            frames = file.read(*block, static_cast<uint32_t>(hop));
        } catch (const std::exception&) {
            break;  // a damaged stretch ends the scan; the blocks measured so far still count
        }
        if (frames == 0 || block->channelCount() == 0) break;
        double energy = 0;
        for (uint32_t c = 0; c < block->channelCount(); ++c) {
            const float* samples = block->channel(c);
            double squares = 0;
            for (uint32_t i = 0; i < frames; ++i) squares += double(samples[i]) * samples[i];
            energy += squares / frames;
        }
        energies.push_back(energy);
    }
    if (energies.size() < kMinimumBlocks) return {0, static_cast<uint32_t>(win)};

    double sum = 0;
    for (size_t i = 0; i < kWindowBlocks; ++i) sum += energies[i];
    double best = sum;
    size_t bestStart = 0;
    for (size_t i = kWindowBlocks; i < energies.size(); ++i) {
        sum += energies[i] - energies[i - kWindowBlocks];
        if (sum > best) {  // strictly greater: the earliest of equally loud windows wins
            best = sum;
            bestStart = i - (kWindowBlocks - 1);
        }
    }
    const int64_t start = int64_t(bestStart) * hop;
    return {start, static_cast<uint32_t>(std::min(length - start, win))};
}

std::vector<float> CLAPClassifier::audioInput(const std::filesystem::path& path) {
    auto file = AudioFile::open(path);
    const AnalysisWindow window = loudestWindow(*file);
    const AudioFormat format = file->processingFormat();

    std::optional<AudioBuffer> buffer;
    try {
        buffer.emplace(format, std::max<uint32_t>(window.count, 1));
    } catch (const std::bad_alloc&) {
        throw MCPToolError("buffer alloc failed");
    } catch (const std::length_error&) {
        throw MCPToolError("buffer alloc failed");
    }
    file->setFramePosition(window.start);
    file->read(*buffer, window.count);
    const uint32_t n = buffer->frameLength();
    const uint32_t channels = buffer->channelCount();
    if (n == 0 || channels == 0) throw MCPToolError("empty audio");

    std::vector<float> mono(n, 0.0f);
    for (uint32_t c = 0; c < channels; ++c) {
        const float* samples = buffer->channel(c);
        for (uint32_t i = 0; i < n; ++i) mono[i] += samples[i];
    }
    for (float& sample : mono) sample /= float(channels);
    buffer.reset();

    std::vector<float> signal;
    if (format.sampleRate == modelSampleRate) {
        signal = std::move(mono);
    } else {
        // Nearest-sample mapping: the first and last output samples are the first and last input ones.
        const auto count = static_cast<int64_t>(double(n) * modelSampleRate / format.sampleRate);
        if (count <= 0) throw MCPToolError("empty audio");
        signal.resize(size_t(count));
        const double span = double(n - 1);
        const double last = double(std::max<int64_t>(count - 1, 1));
        for (int64_t i = 0; i < count; ++i) {
            const auto source = static_cast<int64_t>(std::round(double(i) * span / last));
            signal[size_t(i)] = mono[size_t(std::min<int64_t>(n - 1, source))];
        }
    }

    std::vector<float> input(modelInputLength, 0.0f);
    if (signal.size() >= modelInputLength) {
        std::copy_n(signal.begin(), modelInputLength, input.begin());
    } else {
        // Whole copies back to back; what is left stays silent.
        const size_t copies = modelInputLength / signal.size();
        for (size_t k = 0; k < copies; ++k) std::copy(signal.begin(), signal.end(), input.begin() + k * signal.size());
    }
    return input;
}

}  // namespace tl
