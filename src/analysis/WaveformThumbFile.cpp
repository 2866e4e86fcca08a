#include "analysis/WaveformThumbFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/AudioFormat.h"

namespace tl {

namespace {

constexpr uint32_t kMagic = 0x54485534;  // "4UHT"
constexpr uint32_t kVersion = 4;
constexpr size_t kHeaderSize = 36;

template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
    out.append(bytes, sizeof(T));
}

template <class T>
T get(std::string_view in, size_t offset) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, in.data() + offset, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

void putPeaks(std::string& out, const std::vector<float>& values) {
    for (float value : values) out.push_back(static_cast<char>(quantisedPeak(value)));
}

std::vector<float> getPeaks(std::string_view in, uint64_t offset, uint64_t count) {
    std::vector<float> values(static_cast<size_t>(count));
    for (size_t i = 0; i < values.size(); ++i) values[i] = dequantisedPeak(static_cast<int8_t>(in[offset + i]));
    return values;
}

}  // namespace

int8_t quantisedPeak(float value) {
    double v = value;
    if (!(v < 1)) v = 1;  // NaN too
    if (v < -1) v = -1;
    return static_cast<int8_t>(std::lround(v >= 0 ? v * 127 : v * 128));
}

float dequantisedPeak(int8_t stored) { return static_cast<float>(stored) / 127.0f; }

std::optional<std::string> encodeWaveformThumb(const WaveformPyramid& pyramid) {
    constexpr auto u32max = std::numeric_limits<uint32_t>::max();
    const uint64_t peaks = pyramid.maxs.size();
    if (peaks > u32max || pyramid.samplesPerPeak < 0 || static_cast<uint64_t>(pyramid.samplesPerPeak) > u32max ||
        pyramid.channelCount < 0 || static_cast<uint64_t>(pyramid.channelCount) > u32max)
        return std::nullopt;
    std::string out;
    out.reserve(kHeaderSize + 2 * peaks * (1 + static_cast<uint64_t>(pyramid.channelCount)));
    put<uint32_t>(out, kMagic);
    put<uint32_t>(out, kVersion);
    put<uint32_t>(out, static_cast<uint32_t>(pyramid.samplesPerPeak));
    put<uint32_t>(out, static_cast<uint32_t>(pyramid.channelCount));
    put<double>(out, pyramid.sampleRate);
    put<double>(out, pyramid.duration);
    put<uint32_t>(out, static_cast<uint32_t>(peaks));
    putPeaks(out, pyramid.mins);
    putPeaks(out, pyramid.maxs);
    // A channel without its own arrays repeats the mixed ones, so every file has the stated layout.
    for (size_t c = 0; c < static_cast<size_t>(pyramid.channelCount); ++c) {
        putPeaks(out, c < pyramid.channelMins.size() ? pyramid.channelMins[c] : pyramid.mins);
        putPeaks(out, c < pyramid.channelMaxs.size() ? pyramid.channelMaxs[c] : pyramid.maxs);
    }
    return out;
}

std::optional<uint64_t> waveformThumbSize(std::string_view header) {
    if (header.size() < kHeaderSize) return std::nullopt;
    const uint64_t channels = get<uint32_t>(header, 12);
    const uint64_t peaks = get<uint32_t>(header, 32);
    // 2P(1 + C) < 2^33 · 2^32: compute it only when it stays inside 64 bits.
    const uint64_t perChannel = 2 * peaks;
    if (perChannel != 0 && channels + 1 > (std::numeric_limits<uint64_t>::max() - kHeaderSize) / perChannel)
        return std::nullopt;
    return kHeaderSize + perChannel * (channels + 1);
}

std::optional<WaveformPyramid> decodeWaveformThumb(std::string_view bytes) {
    if (bytes.size() < 32 || get<uint32_t>(bytes, 0) != kMagic) return std::nullopt;
    const auto needed = waveformThumbSize(bytes);
    if (!needed || *needed > bytes.size()) return std::nullopt;
    const uint64_t channels = get<uint32_t>(bytes, 12);
    if (channels > AudioFormat::kMaxChannels) return std::nullopt;
    const uint64_t peaks = get<uint32_t>(bytes, 32);

    WaveformPyramid pyramid;
    pyramid.samplesPerPeak = get<uint32_t>(bytes, 8);
    pyramid.channelCount = static_cast<int64_t>(channels);
    pyramid.sampleRate = get<double>(bytes, 16);
    pyramid.duration = get<double>(bytes, 24);
    uint64_t offset = kHeaderSize;
    pyramid.mins = getPeaks(bytes, offset, peaks);
    pyramid.maxs = getPeaks(bytes, offset += peaks, peaks);
    for (uint64_t c = 0; c < channels; ++c) {
        pyramid.channelMins.push_back(getPeaks(bytes, offset += peaks, peaks));
        pyramid.channelMaxs.push_back(getPeaks(bytes, offset += peaks, peaks));
    }
    return pyramid;
}

}  // namespace tl
