#include "audio/units/VarispeedUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/AudioFormat.h"
#include "audio/units/DspSupport.h"

namespace tl {

namespace {

// Zeroth-order modified Bessel function, for the Kaiser window.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Pass band as a fraction of the (output) Nyquist frequency, and the window's shape: about 90 dB
// of stop-band rejection with a transition inside the top 8 % of the band.
constexpr double kPassBand = 0.92;
constexpr double kKaiserBeta = 9.0;

}  // namespace

VarispeedUnit::VarispeedUnit()
    : TableRateProcessor({
          {0, "rate", "Playback Rate", "", 0.25f, 4, 1},
          {1, "cents", "Playback Cents", "cents", -2400, 2400, 0},
      }) {
    table_.resize(static_cast<size_t>(kZeroCrossings) * kPhases + 2);
    for (size_t i = 0; i < table_.size(); ++i) {
        const double u = static_cast<double>(i) / kPhases;  // in input samples at unity rate
        const double r = u / kZeroCrossings;
        const double window = r < 1 ? besselI0(kKaiserBeta * std::sqrt(1 - r * r)) / besselI0(kKaiserBeta) : 0;
        const double x = dsp::kPi * kPassBand * u;
        const double sinc = u == 0 ? 1 : std::sin(x) / x;
        table_[i] = static_cast<float>(kPassBand * sinc * window);
    }
}

bool VarispeedUnit::setParameter(const std::string& identifier, float value) {
    if (!std::isfinite(value)) return false;
    if (identifier == "rate") {
        params_.setAt(rate, value);
        return params_.setAt(cents, 1200.0f * std::log2(params_[rate]));
    }
    if (identifier == "cents") {
        params_.setAt(cents, value);
        return params_.setAt(rate, std::exp2(params_[cents] / 1200.0f));
    }
    return false;
}

void VarispeedUnit::prepare(double /*sampleRate*/, uint32_t channelCount, uint32_t maxFrames) {
    channels_ = channelCount;
    maxFrames_ = std::max<uint32_t>(maxFrames, 64);
    const size_t capacity = 2 * kHistory + static_cast<size_t>(std::ceil(maxFrames_ * kMaxRate)) + 8;
    history_.assign(channelCount, std::vector<float>(capacity, 0.0f));
    pullPointers_.assign(channelCount, nullptr);
    reset();
}

void VarispeedUnit::reset() {
    // Silence before the first input frame, so the first output frame needs no earlier input.
    for (auto& plane : history_) std::fill(plane.begin(), plane.end(), 0.0f);
    filled_ = kHistory;
    position_ = kHistory;
    consumed_ = 0;
}

void VarispeedUnit::render(float* const* out, uint32_t channelCount, uint32_t frames, AudioInputPull& input) {
    for (uint32_t done = 0; done < frames;) {
        const uint32_t chunk = std::min(maxFrames_, frames - done);
        float* shifted[AudioFormat::kMaxChannels];
        const uint32_t count = std::min(channelCount, AudioFormat::kMaxChannels);
        for (uint32_t c = 0; c < count; ++c) shifted[c] = out[c] + done;
        renderChunk(shifted, count, chunk, input);
        done += chunk;
    }
}

void VarispeedUnit::renderChunk(float* const* out, uint32_t channelCount, uint32_t frames, AudioInputPull& input) {
    if (history_.empty()) {
        for (uint32_t c = 0; c < channelCount; ++c) std::memset(out[c], 0, sizeof(float) * frames);
        return;
    }
    const double step = params_[rate];
    // Speeding up narrows the kernel's pass band to the output's Nyquist frequency.
    const double scale = std::min(1.0, 1.0 / step);
    const int half = static_cast<int>(std::ceil(kZeroCrossings / scale)) + 1;

    // Pull what the last output frame of this chunk reaches.
    const double last = position_ + (frames - 1) * step;
    const auto needed = static_cast<size_t>(std::floor(last)) + half + 1;
    if (needed > filled_) {
        for (uint32_t c = 0; c < channels_; ++c) pullPointers_[c] = history_[c].data() + filled_;
        input.pull(pullPointers_.data(), channels_, static_cast<uint32_t>(needed - filled_));
        filled_ = needed;
    }

    // At unity rate on a whole frame the output is the input itself, bit for bit.
    const bool exact = step == 1.0 && position_ == std::floor(position_);

    const float tableScale = static_cast<float>(scale * kPhases);
    const auto gain = static_cast<float>(scale);
    const float* table = table_.data();
    const uint32_t count = std::min(channelCount, channels_);
    for (uint32_t c = 0; c < count; ++c) {
        const float* x = history_[c].data();
        float* y = out[c];
        if (exact) {
            std::memcpy(y, x + static_cast<size_t>(position_), sizeof(float) * frames);
            continue;
        }
        double p = position_;
        for (uint32_t i = 0; i < frames; ++i, p += step) {
            const auto whole = static_cast<long>(p);
            const auto frac = static_cast<float>(p - static_cast<double>(whole));
            float sum = 0;
            for (int k = -half + 1; k <= half; ++k) {
                const float u = std::abs(static_cast<float>(k) - frac) * tableScale;
                const auto index = static_cast<size_t>(u);
                if (index >= static_cast<size_t>(kZeroCrossings) * kPhases) continue;
                const float t = u - static_cast<float>(index);
                const float h = table[index] + t * (table[index + 1] - table[index]);
                sum += h * x[whole + k];
            }
            y[i] = gain * sum;
        }
    }
    for (uint32_t c = count; c < channelCount; ++c) std::memset(out[c], 0, sizeof(float) * frames);
    position_ += frames * step;

    // Drop what no later frame reaches.
    const long drop = static_cast<long>(std::floor(position_)) - kHistory;
    if (drop > 0) {
        const auto keep = filled_ - static_cast<size_t>(drop);
        for (auto& plane : history_) std::memmove(plane.data(), plane.data() + drop, sizeof(float) * keep);
        filled_ = keep;
        position_ -= static_cast<double>(drop);
        consumed_ += static_cast<double>(drop);
    }
}

}  // namespace tl
