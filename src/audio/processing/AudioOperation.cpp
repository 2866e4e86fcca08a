#include "audio/processing/AudioOperation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tl {
namespace AudioOperations {

namespace {

constexpr uint64_t kFrameLimit = uint64_t(1) << 32;  // frame counts are 32-bit
// The curves of Loop use this single-precision value of π, one unit below the nearest one; the
// loops rendered so far were tuned with it.
constexpr float kLoopPi = 3.1415925f;

AudioBufferPtr makeBuffer(const AudioFormat& format, uint64_t frames) {
    if (frames >= kFrameLimit || !format.isValid()) return nullptr;
    try {
        return std::make_shared<AudioBuffer>(format, static_cast<uint32_t>(frames));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

// The copy, or the input itself when no copy can be made.
AudioBufferPtr copyOrSelf(const AudioBufferPtr& buffer) {
    if (auto copy = copyBuffer(buffer)) return copy;
    return buffer;
}

bool hasTwoChannels(const AudioBufferPtr& buffer) { return buffer && buffer->channelCount() >= 2; }

// Answers a buffer twice as long: the input, then `second` (the input or its reverse).
AudioBufferPtr twice(const AudioBufferPtr& buffer, const AudioBuffer& second) {
    const uint32_t n = buffer->frameLength();
    if (n >= (uint32_t(1) << 31)) return nullptr;
    auto out = makeBuffer(buffer->format(), uint64_t(n) * 2);
    if (!out) return nullptr;
    for (uint32_t c = 0; c < buffer->channelCount(); ++c) {
        std::memcpy(out->channel(c), buffer->channel(c), sizeof(float) * n);
        std::memcpy(out->channel(c) + n, second.channel(c), sizeof(float) * n);
    }
    out->setFrameLength(n * 2);
    return out;
}

}  // namespace

std::optional<int64_t> framesFor(double seconds, double sampleRate) {
    const double frames = seconds * sampleRate;
    if (!std::isfinite(frames) || frames >= 9.2e18 || frames <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(frames);  // toward zero
}

AudioBufferPtr copyBuffer(const AudioBufferPtr& buffer) {
    if (!buffer) return nullptr;
    auto copy = makeBuffer(buffer->format(), buffer->frameCapacity());
    if (!copy) return nullptr;
    const uint32_t n = buffer->frameLength();
    for (uint32_t c = 0; c < buffer->channelCount(); ++c)
        std::memcpy(copy->channel(c), buffer->channel(c), sizeof(float) * n);
    copy->setFrameLength(n);
    return copy;
}

void scaleBuffer(AudioBuffer& buffer, float factor) {
    const uint32_t n = buffer.frameLength();
    for (uint32_t c = 0; c < buffer.channelCount(); ++c) {
        float* plane = buffer.channel(c);
        for (uint32_t i = 0; i < n; ++i) plane[i] *= factor;
    }
}

void peakNormalize(AudioBuffer& buffer) {
    const float peak = buffer.peak();
    if (peak > 0) scaleBuffer(buffer, 1.0f / peak);
}

void reverseChannels(AudioBuffer& buffer) {
    const uint32_t n = buffer.frameLength();
    for (uint32_t c = 0; c < buffer.channelCount(); ++c) std::reverse(buffer.channel(c), buffer.channel(c) + n);
}

void addBuffer(const AudioBuffer& source, AudioBuffer& into) {
    const uint32_t channels = std::min(source.channelCount(), into.channelCount());
    const uint32_t n = std::min(source.frameLength(), into.frameLength());
    for (uint32_t c = 0; c < channels; ++c) {
        const float* from = source.channel(c);
        float* to = into.channel(c);
        for (uint32_t i = 0; i < n; ++i) to[i] += from[i];
    }
}

AudioBufferPtr normalize(const AudioBufferPtr& buffer) {
    auto out = copyOrSelf(buffer);
    if (out) peakNormalize(*out);
    return out;
}

AudioBufferPtr normalizeMinus3dB(const AudioBufferPtr& buffer) {
    auto out = copyOrSelf(buffer);
    if (out) {
        peakNormalize(*out);
        scaleBuffer(*out, 0.70794576f);  // 10^(-3/20)
    }
    return out;
}

AudioBufferPtr reverse(const AudioBufferPtr& buffer) {
    auto out = copyOrSelf(buffer);
    if (out) reverseChannels(*out);
    return out;
}

AudioBufferPtr reverseAndMix(const AudioBufferPtr& buffer) {
    auto reversed = copyBuffer(buffer);
    auto out = copyBuffer(buffer);
    if (!reversed || !out) return nullptr;
    reverseChannels(*reversed);
    scaleBuffer(*reversed, 0.5f);
    scaleBuffer(*out, 0.5f);
    addBuffer(*reversed, *out);
    return out;
}

AudioBufferPtr invert(const AudioBufferPtr& buffer) {
    auto out = copyOrSelf(buffer);
    if (out) scaleBuffer(*out, -1.0f);
    return out;
}

AudioBufferPtr mixToMono(const AudioBufferPtr& buffer) {
    if (!buffer || buffer->channelCount() < 2) return nullptr;
    const uint32_t n = buffer->frameLength();
    auto out = makeBuffer(AudioFormat::mono(buffer->sampleRate()), n);
    if (!out) return nullptr;
    const uint32_t channels = buffer->channelCount();
    float* mono = out->channel(0);
    for (uint32_t c = 0; c < channels; ++c) {
        const float* plane = buffer->channel(c);
        for (uint32_t i = 0; i < n; ++i) mono[i] += plane[i];
    }
    for (uint32_t i = 0; i < n; ++i) mono[i] /= static_cast<float>(channels);
    out->setFrameLength(n);
    return out;
}

AudioBufferPtr swapChannels(const AudioBufferPtr& buffer) {
    if (!hasTwoChannels(buffer)) return nullptr;
    auto out = copyBuffer(buffer);
    if (!out) return nullptr;
    std::swap_ranges(out->channel(0), out->channel(0) + out->frameLength(), out->channel(1));
    return out;
}

AudioBufferPtr copyLeftToRight(const AudioBufferPtr& buffer) {
    if (!hasTwoChannels(buffer)) return nullptr;
    auto out = copyBuffer(buffer);
    if (!out) return nullptr;
    std::memcpy(out->channel(1), out->channel(0), sizeof(float) * out->frameLength());
    return out;
}

AudioBufferPtr copyRightToLeft(const AudioBufferPtr& buffer) {
    if (!hasTwoChannels(buffer)) return nullptr;
    auto out = copyBuffer(buffer);
    if (!out) return nullptr;
    std::memcpy(out->channel(0), out->channel(1), sizeof(float) * out->frameLength());
    return out;
}

AudioBufferPtr mirror(const AudioBufferPtr& buffer) {
    auto reversed = copyBuffer(buffer);
    if (!reversed) return nullptr;
    reverseChannels(*reversed);
    return twice(buffer, *reversed);
}

AudioBufferPtr doubleLength(const AudioBufferPtr& buffer) {
    if (!buffer) return nullptr;
    return twice(buffer, *buffer);
}

AudioBufferPtr autoCrop(const AudioBufferPtr& buffer) {
    if (!buffer) return nullptr;
    const uint32_t n = buffer->frameLength();
    const uint32_t channels = buffer->channelCount();
    const float threshold = std::max(0.001f, 0.01f * buffer->peak());  // 40 dB below the peak
    auto loud = [&](uint32_t frame) {
        for (uint32_t c = 0; c < channels; ++c)
            if (std::fabs(buffer->channel(c)[frame]) > threshold) return true;
        return false;
    };
    std::optional<uint32_t> start, end;
    for (uint32_t i = 0; i < n && !start; ++i)
        if (loud(i)) start = i;
    for (uint32_t i = n; i > 0 && !end; --i)
        if (loud(i - 1)) end = i - 1;
    const uint32_t first = start.value_or(0);
    const uint32_t last = end.value_or(n > 0 ? n - 1 : 0);
    const uint32_t length = n == 0 ? 0 : last - first + 1;
    auto out = makeBuffer(buffer->format(), length);
    if (!out) return nullptr;
    for (uint32_t c = 0; c < channels; ++c)
        std::memcpy(out->channel(c), buffer->channel(c) + first, sizeof(float) * length);
    out->setFrameLength(length);
    return out;
}

AudioBufferPtr changeGain(const AudioBufferPtr& buffer, float db, bool normalize) {
    if (!std::isfinite(db)) return nullptr;
    auto out = copyOrSelf(buffer);
    if (!out) return out;
    scaleBuffer(*out, std::pow(10.0f, db / 20.0f));
    if (normalize) peakNormalize(*out);
    return out;
}

AudioBufferPtr stereoBoost(const AudioBufferPtr& buffer, float width) {
    if (!hasTwoChannels(buffer) || !std::isfinite(width)) return nullptr;
    auto out = copyBuffer(buffer);
    if (!out) return nullptr;
    float* left = out->channel(0);
    float* right = out->channel(1);
    for (uint32_t i = 0; i < out->frameLength(); ++i) {
        const float mid = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f * width;
        left[i] = mid + side;
        right[i] = mid - side;
    }
    return out;
}

AudioBufferPtr fadeAndTrim(const AudioBufferPtr& buffer, double trimStart, double trimEnd, double fadeIn,
                           double fadeOut) {
    if (!buffer) return nullptr;
    const double rate = buffer->sampleRate();
    const auto startFrames = framesFor(trimStart, rate), endFrames = framesFor(trimEnd, rate);
    const auto inFrames = framesFor(fadeIn, rate), outFrames = framesFor(fadeOut, rate);
    if (!startFrames || !endFrames || !inFrames || !outFrames) return nullptr;
    const int64_t n = buffer->frameLength();
    const int64_t start = std::clamp<int64_t>(*startFrames, 0, n);
    const int64_t remaining = n - start;
    const int64_t cut = std::clamp<int64_t>(*endFrames, 0, remaining);
    const int64_t length = remaining - cut;
    if (length <= 0) return nullptr;
    auto out = makeBuffer(buffer->format(), static_cast<uint64_t>(length));
    if (!out) return nullptr;
    const int64_t fadeInLength = std::min<int64_t>(*inFrames, length);
    const int64_t fadeOutLength = std::min<int64_t>(*outFrames, length);
    for (uint32_t c = 0; c < buffer->channelCount(); ++c) {
        float* plane = out->channel(c);
        std::memcpy(plane, buffer->channel(c) + start, sizeof(float) * static_cast<size_t>(length));
        for (int64_t j = 0; j < fadeInLength; ++j)
            plane[j] *= static_cast<float>(j) / static_cast<float>(fadeInLength);
        for (int64_t j = 0; j < fadeOutLength; ++j)
            plane[length - 1 - j] *= static_cast<float>(j) / static_cast<float>(fadeOutLength);
    }
    out->setFrameLength(static_cast<uint32_t>(length));
    return out;
}

AudioBufferPtr loopToLength(const AudioBufferPtr& buffer, double seconds, double crossfade) {
    if (!buffer) return nullptr;
    const int64_t n = buffer->frameLength();
    const double rate = buffer->sampleRate();
    const auto requested = framesFor(seconds, rate), crossfadeFrames = framesFor(crossfade, rate);
    if (n <= 1 || !(seconds > 0) || !requested || !crossfadeFrames) return nullptr;
    const int64_t xf = std::clamp<int64_t>(*crossfadeFrames, 0, n / 2);
    const int64_t step = n - xf;
    const int64_t total = std::max<int64_t>(*requested, n);
    auto out = makeBuffer(buffer->format(), static_cast<uint64_t>(total));
    if (!out) return nullptr;
    out->clear();

    auto weight = [&](int64_t j) -> float {
        if (xf == 0) return 1.0f;
        if (j < xf) return std::sin(static_cast<float>(j) / static_cast<float>(xf) * (kLoopPi / 2));
        if (j >= step) return std::cos(static_cast<float>(j - step) / static_cast<float>(xf) * (kLoopPi / 2));
        return 1.0f;
    };
    for (uint32_t c = 0; c < buffer->channelCount(); ++c) {
        const float* in = buffer->channel(c);
        float* plane = out->channel(c);
        for (int64_t offset = 0; offset < total; offset += step) {
            const int64_t count = std::min(n, total - offset);
            for (int64_t j = 0; j < count; ++j) plane[offset + j] += in[j] * weight(j);
        }
        // Only the first tile reaches the opening frames: undo its fade in.
        for (int64_t j = 0; j < std::min(total, xf); ++j) {
            const float w = std::sin(static_cast<float>(j) / static_cast<float>(xf) * (kLoopPi / 2));
            if (w > 0.0001f) plane[j] /= w;
        }
        const int64_t fade = std::min<int64_t>(total / 2, *framesFor(0.005, rate));
        for (int64_t j = 0; j < fade; ++j) plane[total - 1 - j] *= static_cast<float>(j) / static_cast<float>(fade);
    }
    out->setFrameLength(static_cast<uint32_t>(total));
    return out;
}

AudioBufferPtr placeInSilence(const AudioBufferPtr& buffer, double start, double db) {
    if (!buffer || !std::isfinite(db)) return nullptr;
    const auto padFrames = framesFor(start, buffer->sampleRate());
    if (!padFrames) return nullptr;
    const int64_t pad = *padFrames < 1 ? 0 : *padFrames;
    const int64_t n = buffer->frameLength();
    if (pad >= static_cast<int64_t>(kFrameLimit)) return nullptr;
    auto out = makeBuffer(buffer->format(), static_cast<uint64_t>(pad + n));
    if (!out) return nullptr;
    const float gain = std::pow(10.0f, static_cast<float>(db) / 20.0f);
    for (uint32_t c = 0; c < buffer->channelCount(); ++c) {
        float* plane = out->channel(c);
        std::memset(plane, 0, sizeof(float) * static_cast<size_t>(pad));
        const float* in = buffer->channel(c);
        for (int64_t i = 0; i < n; ++i) plane[pad + i] = in[i] * gain;
    }
    out->setFrameLength(static_cast<uint32_t>(pad + n));
    return out;
}

}  // namespace AudioOperations

AudioOperation AudioOperation::changeGain(float db, bool normalize) {
    return {"G", "Change Gain", false,
            [db, normalize](const AudioBufferPtr& buffer) { return AudioOperations::changeGain(buffer, db, normalize); }};
}

AudioOperation AudioOperation::stereoBooster(float width) {
    return {"SB", "Stereo Booster", true,
            [width](const AudioBufferPtr& buffer) { return AudioOperations::stereoBoost(buffer, width); }};
}

}  // namespace tl
