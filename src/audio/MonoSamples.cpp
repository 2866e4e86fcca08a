#include "audio/MonoSamples.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/AudioConverter.h"
#include "audio/AudioFile.h"
#include "audio/FullBufferReader.h"
#include "mcp/MCPTool.h"

namespace tl {

namespace {
constexpr uint32_t kChunkFrames = 65536;
}

std::vector<float> readMonoSamples(const std::filesystem::path& path, double maxSeconds) {
    auto file = AudioFile::open(path);
    const AudioFormat format = file->processingFormat();
    int64_t frames = file->length();
    if (std::isfinite(maxSeconds) && maxSeconds >= 0)
        frames = std::min<int64_t>(frames, static_cast<int64_t>(maxSeconds * format.sampleRate));
    if (!fitsFullBuffer(frames, format.channelCount))
        throw MCPToolError("audio is too large for a full-buffer tool (512 MiB limit); use a shorter file");
    std::vector<float> samples;
    if (frames < 1) return samples;

    const AudioFormat mono{kMonoSampleRate, 1};
    auto converter = AudioConverter::make(format, mono);
    if (!converter) throw MCPToolError("resample alloc failed");
    AudioBuffer chunk(format, static_cast<uint32_t>(std::min<int64_t>(frames, kChunkFrames)));
    AudioBuffer output(mono, kChunkFrames);
    samples.reserve(static_cast<size_t>(static_cast<double>(frames) * kMonoSampleRate / format.sampleRate) + 64);

    const ConverterInputBlock input = fileInputBlock(*file, chunk, frames, false);
    std::string error;
    for (;;) {
        const auto status = converter->convert(output, error, input);
        if (status == ConverterOutputStatus::error) throw MCPToolError("resample failed: " + error);
        samples.insert(samples.end(), output.channel(0), output.channel(0) + output.frameLength());
        if (status != ConverterOutputStatus::haveData) break;
    }
    if (samples.empty()) throw MCPToolError("empty audio after resample");
    return samples;
}

}  // namespace tl
