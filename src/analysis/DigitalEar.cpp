#include "analysis/DigitalEar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisDB.h"
#include "audio/AudioConverter.h"
#include "audio/AudioFile.h"
#include "mcp/MCPTool.h"
#include "mcp/ToolArguments.h"

namespace fs = std::filesystem;

namespace tl::DigitalEar {

namespace {

constexpr uint32_t kChunkFrames = 65536;

// The first maxSeconds of the file as two channels at 44.1 kHz, or less once `enough` samples are in:
// a window near the start of a long file does not decode the rest.
void readHead(const fs::path& path, double maxSeconds, size_t enough, std::vector<float>& left,
              std::vector<float>& right) {
    auto file = AudioFile::open(path);
    const AudioFormat format = file->processingFormat();
    int64_t remaining = file->length();
    if (std::isfinite(maxSeconds) && maxSeconds >= 0)
        remaining = std::min<int64_t>(remaining, static_cast<int64_t>(maxSeconds * format.sampleRate));
    if (remaining < 1 || format.channelCount == 0) return;

    const AudioFormat target{kRate, 2};
    auto converter = AudioConverter::make(format, target);
    if (!converter) throw MCPToolError("empty or unreadable: " + path.filename().string());
    AudioBuffer chunk(format, kChunkFrames);
    AudioBuffer output(target, kChunkFrames);
    const auto expected = static_cast<size_t>(static_cast<double>(remaining) * kRate / format.sampleRate) + 64;
    left.reserve(std::min(expected, enough));
    right.reserve(std::min(expected, enough));

    const ConverterInputBlock input = fileInputBlock(*file, chunk, remaining, false);
    std::string error;
    for (;;) {
        const auto status = converter->convert(output, error, input);
        if (status == ConverterOutputStatus::error) throw MCPToolError("could not convert " + path.filename().string() + ": " + error);
        const uint32_t n = output.frameLength();
        left.insert(left.end(), output.channel(0), output.channel(0) + n);
        right.insert(right.end(), output.channel(1), output.channel(1) + n);
        if (status != ConverterOutputStatus::haveData || left.size() >= enough) break;
    }
}

int64_t boundIndex(std::optional<double> seconds, int64_t length, int64_t otherwise) {
    if (!seconds || !std::isfinite(*seconds)) return otherwise;
    const double index = std::trunc(std::min(*seconds * kRate, static_cast<double>(length)));
    return std::max<int64_t>(0, static_cast<int64_t>(index));
}

}  // namespace

StereoWindow readStereoWindow(const fs::path& path, std::optional<double> from, std::optional<double> to,
                              double maxSeconds) {
    std::vector<float> left;
    std::vector<float> right;
    // Samples past the window's end change nothing: the bounds clamp to the length read.
    size_t enough = SIZE_MAX;
    if (to && std::isfinite(*to)) enough = static_cast<size_t>(std::clamp(std::ceil(*to * kRate), 0.0, 1e15)) + 1;
    readHead(path, maxSeconds, enough, left, right);
    if (left.empty()) throw MCPToolError("empty or unreadable: " + path.filename().string());

    const auto length = static_cast<int64_t>(left.size());
    const int64_t first = boundIndex(from, length, 0);
    const int64_t last = std::max(first, boundIndex(to, length, length));
    if (last - first <= 1024) {
        const double fromText = from && std::isfinite(*from) ? *from : 0;
        const double toText = to && std::isfinite(*to) ? *to : static_cast<double>(length) / kRate;
        throw MCPToolError("the window " + analysisNumberText(fromText) + "\u2013" + analysisNumberText(toText) +
                           " s is empty or shorter than 1024 samples");
    }
    // Trimmed in place: an hour of stereo is too large to hold twice.
    StereoWindow window;
    for (auto* channel : {&left, &right}) {
        channel->resize(static_cast<size_t>(last));
        channel->erase(channel->begin(), channel->begin() + first);
    }
    window.left = std::move(left);
    window.right = std::move(right);
    window.start = static_cast<double>(first) / kRate;
    return window;
}

}  // namespace tl::DigitalEar

namespace tl {

std::vector<float> downmixToMono(const std::vector<float>& left, const std::vector<float>& right) {
    const size_t n = std::min(left.size(), right.size());
    std::vector<float> mono(n);
    for (size_t i = 0; i < n; ++i) mono[i] = (left[i] + right[i]) * 0.5f;
    return mono;
}

std::optional<double> toolSeconds(const std::string& key, const nlohmann::json& arguments) {
    const auto seconds = toolDouble(key, arguments);
    if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
    return std::clamp(*seconds, 0.0, 1'000'000.0);
}

}  // namespace tl
