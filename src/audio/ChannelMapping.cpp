#include "audio/ChannelMapping.h"

#include <cstring>

namespace tl {

namespace {

// The source plane each output channel reads, or -1 for the mean of every source channel, or -2
// for silence.
int sourceFor(uint32_t destChannel, uint32_t sourceChannels, uint32_t destChannels) {
    if (sourceChannels == 1) return 0;
    if (destChannels == 1 && sourceChannels > 1) return -1;
    return destChannel < sourceChannels ? static_cast<int>(destChannel) : -2;
}

}  // namespace

void mapChannels(const float* const* source, uint32_t sourceChannels, float* const* dest, uint32_t destChannels,
                 uint32_t frames) {
    for (uint32_t c = 0; c < destChannels; ++c) {
        float* out = dest[c];
        const int from = sourceFor(c, sourceChannels, destChannels);
        if (from >= 0) {
            if (out != source[from]) std::memmove(out, source[from], sizeof(float) * frames);
        } else if (from == -2) {
            std::memset(out, 0, sizeof(float) * frames);
        } else {
            const float scale = 1.0f / static_cast<float>(sourceChannels);
            for (uint32_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (uint32_t s = 0; s < sourceChannels; ++s) sum += source[s][i];
                out[i] = sum * scale;
            }
        }
    }
}

void mixChannels(const float* const* source, uint32_t sourceChannels, float* const* dest, uint32_t destChannels,
                 uint32_t frames, const float* startGains, const float* endGains) {
    if (frames == 0) return;
    const float step = 1.0f / static_cast<float>(frames);
    for (uint32_t c = 0; c < destChannels; ++c) {
        float* out = dest[c];
        const float g0 = startGains[c];
        const float g1 = endGains[c];
        if (g0 == 0 && g1 == 0) continue;
        const int from = sourceFor(c, sourceChannels, destChannels);
        if (from == -2) continue;
        if (from >= 0) {
            const float* in = source[from];
            if (g0 == g1) {
                for (uint32_t i = 0; i < frames; ++i) out[i] += in[i] * g1;
            } else {
                const float delta = (g1 - g0) * step;
                for (uint32_t i = 0; i < frames; ++i) out[i] += in[i] * (g0 + delta * static_cast<float>(i));
            }
        } else {
            const float scale = 1.0f / static_cast<float>(sourceChannels);
            const float delta = (g1 - g0) * step;
            for (uint32_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (uint32_t s = 0; s < sourceChannels; ++s) sum += source[s][i];
                out[i] += sum * scale * (g0 + delta * static_cast<float>(i));
            }
        }
    }
}

}  // namespace tl
