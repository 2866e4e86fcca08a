#include "px/LinearPCM.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/SamplePacking.h"

namespace px::pcm {

namespace {

using namespace audiofile;

enum class SampleType { signedInt, unsignedInt, float32, float64 };

struct Layout {
    SampleType type;
    uint32_t width;  // bytes per sample
    uint32_t bits;
    bool bigEndian;
};

Layout layoutOf(const AudioStreamBasicDescription& d) {
    Layout layout{};
    layout.width = d.channelsPerFrame ? d.bytesPerFrame / d.channelsPerFrame : 0;
    layout.bits = d.bitsPerChannel;
    layout.bigEndian = (d.formatFlags & kFormatFlagIsBigEndian) != 0;
    if (d.formatFlags & kFormatFlagIsFloat)
        layout.type = d.bitsPerChannel == 64 ? SampleType::float64 : SampleType::float32;
    else if (d.bitsPerChannel == 8 && !(d.formatFlags & kFormatFlagIsSignedInteger))
        layout.type = SampleType::unsignedInt;
    else
        layout.type = SampleType::signedInt;
    return layout;
}

// The sample's bytes as an unsigned number of `width` bytes.
uint64_t load(const uint8_t* p, uint32_t width, bool bigEndian) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value |= uint64_t(p[bigEndian ? width - 1 - i : i]) << (8 * i);
    return value;
}

void store(uint8_t* p, uint64_t value, uint32_t width, bool bigEndian) {
    for (uint32_t i = 0; i < width; ++i) p[bigEndian ? width - 1 - i : i] = uint8_t(value >> (8 * i));
}

constexpr uint32_t kBlockFrames = 1024;

}  // namespace

bool isSupported(const AudioStreamBasicDescription& d) {
    if (d.formatID != kLinearPCM || (d.formatFlags & kFormatFlagIsNonInterleaved) || d.framesPerPacket != 1)
        return false;
    if (!(std::isfinite(d.sampleRate) && d.sampleRate > 0) || d.channelsPerFrame == 0 || d.channelsPerFrame > 64)
        return false;
    if (d.bitsPerChannel == 0 || d.bitsPerChannel % 8 != 0) return false;
    // Packed: every sample fills its bytes exactly.
    const uint64_t width = d.bitsPerChannel / 8;
    if (uint64_t(d.bytesPerFrame) != width * d.channelsPerFrame || d.bytesPerPacket != d.bytesPerFrame) return false;
    if (d.formatFlags & kFormatFlagIsFloat) return d.bitsPerChannel == 32 || d.bitsPerChannel == 64;
    return d.bitsPerChannel <= 32;
}

void decode(const AudioStreamBasicDescription& d, const void* bytes, uint32_t frames, float* const* planes) {
    const Layout layout = layoutOf(d);
    const uint32_t channels = d.channelsPerFrame;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < channels; ++c, p += layout.width) {
            const uint64_t raw = load(p, layout.width, layout.bigEndian);
            float value = 0;
            switch (layout.type) {
            case SampleType::float32: value = std::bit_cast<float>(uint32_t(raw)); break;
            case SampleType::float64: value = static_cast<float>(std::bit_cast<double>(raw)); break;
            case SampleType::unsignedInt: value = float(int(raw) - 128) * (1.0f / 128.0f); break;
            case SampleType::signedInt: {
                // Left-aligned in 32 bits, then the sample packing's scale of 2^31.
                const auto aligned = static_cast<int32_t>(uint32_t(raw << (32 - layout.bits)));
                value = static_cast<float>(double(aligned) * (1.0 / 2147483648.0));
                break;
            }
            }
            planes[c][i] = value;
        }
    }
}

void encode(const AudioStreamBasicDescription& d, const float* const* planes, uint32_t frames, void* bytes) {
    const Layout layout = layoutOf(d);
    const uint32_t channels = d.channelsPerFrame;
    auto* p = static_cast<uint8_t*>(bytes);
    if (layout.type == SampleType::float32 || layout.type == SampleType::float64) {
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c, p += layout.width) {
                const uint64_t raw = layout.type == SampleType::float32 ? std::bit_cast<uint32_t>(planes[c][i])
                                                                        : std::bit_cast<uint64_t>(double(planes[c][i]));
                store(p, raw, layout.width, layout.bigEndian);
            }
        return;
    }
    // Integers are quantised by the audio layer's packing, block by block.
    std::vector<int32_t> block(size_t(kBlockFrames) * channels);
    std::vector<const float*> offsets(channels);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t count = std::min(kBlockFrames, frames - done);
        for (uint32_t c = 0; c < channels; ++c) offsets[c] = planes[c] + done;
        tl::interleave(offsets.data(), channels, count, block.data(), layout.bits);
        for (size_t k = 0; k < size_t(count) * channels; ++k, p += layout.width) {
            int64_t value = block[k] >> (32 - layout.bits);
            if (layout.type == SampleType::unsignedInt) value += 128;
            store(p, uint64_t(value), layout.width, layout.bigEndian);
        }
        done += count;
    }
}

}  // namespace px::pcm
