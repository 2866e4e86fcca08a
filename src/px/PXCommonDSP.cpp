#include "px/PXCommonDSP.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "px/PXSliceMarkers.h"

namespace px {

// Ranges reaching past the buffer are cut at its end: a caller's bad marker or range must not
// write outside the samples it handed over.

void PXCommonDSP::normalizeDC(std::span<float> samples, bool toMinus3dB)
{
    if (samples.empty())
        return;
    // The extremes start from the data itself, so a buffer lying wholly above 1.0 (or below -1.0)
    // still reaches the full peak.
    float minimum = samples[0];
    float maximum = samples[0];
    double sum = 0;
    for (float s : samples) {
        minimum = std::min(minimum, s);
        maximum = std::max(maximum, s);
        sum += s;
    }
    const auto offset = static_cast<float>(-sum / static_cast<double>(samples.size()));
    const float peak = std::max(std::fabs(minimum + offset), std::fabs(maximum + offset));
    float gain = 1.0f;
    if (peak > 0.0f)
        gain = static_cast<float>((toMinus3dB ? 0.7071067811865476 : 1.0) / peak);
    for (float& s : samples)
        s = (s + offset) * gain;
}

void PXCommonDSP::changeGain(std::span<float> samples, float factor)
{
    for (float& s : samples)
        s *= factor;
}

void PXCommonDSP::fadeIn(std::span<float> samples, uint32_t start, uint32_t end, bool isStereo)
{
    if (end <= start)
        return;
    const uint64_t length = end - start;
    const uint64_t step = isStereo ? 2 : 1;
    const uint64_t count = samples.size();
    for (uint64_t k = 0; k < length; k += step) {
        const double gain = static_cast<double>(k) / static_cast<double>(length);
        const uint64_t at = start + k;
        if (at < count)
            samples[at] = static_cast<float>(samples[at] * gain);
        if (isStereo && at + 1 < count)
            samples[at + 1] = static_cast<float>(samples[at + 1] * gain);
    }
}

void PXCommonDSP::fadeOut(std::span<float> samples, uint32_t start, uint32_t end, bool isStereo)
{
    if (end <= start)
        return;
    const uint64_t length = end - start;
    const uint64_t step = isStereo ? 2 : 1;
    const uint64_t count = samples.size();
    for (uint64_t k = 0; k < length; k += step) {
        const double gain = static_cast<double>(k) / static_cast<double>(length);
        const uint64_t at = end - k;
        if (at < count)
            samples[at] = static_cast<float>(samples[at] * gain);
        if (isStereo && at >= 1 && at - 1 < count)
            samples[at - 1] = static_cast<float>(samples[at - 1] * gain);
    }
}

void PXCommonDSP::silence(std::span<float> samples)
{
    std::fill(samples.begin(), samples.end(), 0.0f);
}

void PXCommonDSP::reverse(std::span<float> samples, uint32_t start, uint32_t end, bool isStereo)
{
    const uint64_t last = std::min<uint64_t>(end, samples.size());
    if (last <= start || last - start < 2)
        return;
    if (!isStereo) {
        std::reverse(samples.begin() + start, samples.begin() + static_cast<std::ptrdiff_t>(last));
        return;
    }
    const uint64_t frames = (last - start) / 2;
    for (uint64_t i = 0; i < frames / 2; ++i) {
        const uint64_t a = start + 2 * i;
        const uint64_t b = start + 2 * (frames - 1 - i);
        std::swap(samples[a], samples[b]);
        std::swap(samples[a + 1], samples[b + 1]);
    }
}

void PXCommonDSP::volumeFadeSlicePoints(std::span<float> samples, bool isStereo, const PXSliceMarkers& markers,
                                        uint32_t attackSamplesToFade, uint32_t decaySamplesToFade)
{
    const uint64_t count = samples.size();
    const auto& slices = markers.array();
    if (count == 0 || slices.empty() || !isStereo)
        return;
    for (size_t i = 0; i < slices.size(); ++i) {
        const uint64_t begin = std::min<uint64_t>(uint64_t{slices[i]->markerPosition()} * 2, count);
        const uint64_t end = i + 1 < slices.size()
                                 ? std::min<uint64_t>(uint64_t{slices[i + 1]->markerPosition()} * 2, count)
                                 : count;
        if (end <= begin)
            continue;
        const uint64_t half = (end - begin) / 2;  // frames in the slice
        for (uint64_t j = 0; begin + 2 * j < end; ++j) {
            const uint64_t remaining = half - std::min(half, j);
            double gain = 1.0;
            if (remaining < decaySamplesToFade)
                gain = static_cast<double>(remaining) / decaySamplesToFade;
            else if (j < attackSamplesToFade)
                gain = static_cast<double>(j) / attackSamplesToFade;
            const uint64_t at = begin + 2 * j;
            samples[at] = static_cast<float>(samples[at] * gain);
            if (at + 1 < count)
                samples[at + 1] = static_cast<float>(samples[at + 1] * gain);
        }
    }
}

void PXCommonDSP::volumeGateSlices(std::span<float> samples, bool isStereo, const PXSliceMarkers& markers,
                                   bool upBeat)
{
    const uint64_t count = samples.size();
    const auto& slices = markers.array();
    if (count == 0 || slices.size() < 2)
        return;
    const uint64_t scale = isStereo ? 2 : 1;
    bool keep = upBeat;
    for (size_t i = 0; i < slices.size(); ++i, keep = !keep) {
        if (keep)
            continue;
        const uint64_t begin = std::min<uint64_t>(slices[i]->markerPosition() * scale, count);
        const uint64_t end = i + 1 < slices.size()
                                 ? std::min<uint64_t>(slices[i + 1]->markerPosition() * scale, count)
                                 : count;
        if (end > begin)
            std::fill(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                      samples.begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
    }
}

}  // namespace px
