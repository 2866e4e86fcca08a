#include "audio/processing/BoundedBuffer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "audio/AudioConverter.h"
#include "audio/AudioFile.h"
#include "audio/FullBufferReader.h"

namespace tl::BoundedBuffer {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kChunkFrames = 65536;
constexpr double kTargetRate = 44100;

bool fits(int64_t frames, uint32_t channels) {
    return static_cast<double>(frames) * channels * sizeof(float) <= static_cast<double>(kFullBufferByteLimit);
}

AudioBufferPtr allocate(const AudioFormat& format, uint32_t frames) {
    try {
        return std::make_shared<AudioBuffer>(format, frames);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void checkSize(int64_t frames, uint32_t channels) {
    if (frames < 1) throw BufferError("the file holds no audio");
    if (!fits(frames, channels)) throw BufferError("the file is too large to hold at once");
}

Loaded load(const fs::path& url, std::optional<double> maxSeconds) {
    auto file = AudioFile::open(url);
    const AudioFormat format = file->processingFormat();
    const std::string name = url.filename().string();
    const int64_t length = file->length();
    int64_t frames = length;
    if (maxSeconds) frames = std::min<int64_t>(length, static_cast<int64_t>(format.sampleRate * *maxSeconds));

    if (fits(frames, format.channelCount) && format.sampleRate <= 48000 && format.channelCount <= 2) {
        checkSize(frames, format.channelCount);
        auto buffer = allocate(format, static_cast<uint32_t>(std::max<int64_t>(frames, 1)));
        if (!buffer) throw BufferError("could not allocate buffer for " + name);
        file->read(*buffer, static_cast<uint32_t>(frames));
        return {buffer, frames < length};
    }

    const AudioFormat target{kTargetRate, std::min<uint32_t>(format.channelCount, 2)};
    auto converter = AudioConverter::make(format, target);
    if (!converter) throw BufferError("could not convert " + name);
    // A capacity beyond 32 bits is far beyond the limit: refuse it as too large.
    const double capacity = std::floor(static_cast<double>(frames) * kTargetRate / format.sampleRate) + 64;
    if (capacity >= 4294967296.0) throw BufferError("the file is too large to hold at once");
    checkSize(static_cast<int64_t>(capacity), target.channelCount);
    auto output = allocate(target, static_cast<uint32_t>(capacity));
    if (!output) throw BufferError("could not allocate buffer for " + name);
    auto chunk = allocate(format, kChunkFrames);
    if (!chunk) throw BufferError("could not allocate buffer");

    std::string error;
    // A damaged tail ends the measurement where the audio ends.
    const auto status = converter->convert(*output, error, fileInputBlock(*file, *chunk, frames, true));
    if (status == ConverterOutputStatus::error) throw BufferError("convert failed: " + error);
    return {output, frames < length};
}

}  // namespace tl::BoundedBuffer
