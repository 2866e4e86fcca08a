#include "audio/units/TimePitchUnit.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tl {

using RubberBand::RubberBandStretcher;

namespace {
// Input that gives silence: what the stretcher is primed with.
class Silence : public AudioInputPull {
public:
    void pull(float* const* channels, uint32_t channelCount, uint32_t frames) override {
        for (uint32_t c = 0; c < channelCount; ++c) std::memset(channels[c], 0, sizeof(float) * frames);
    }
};
}  // namespace

TimePitchUnit::TimePitchUnit()
    : TableRateProcessor({
          {0, "rate", "Playback Rate", "", 1.0f / 32, 32, 1},
          {1, "pitch", "Pitch", "cents", -2400, 2400, 0},
          {4, "overlap", "Overlap", "", 3, 32, 8},
      }) {}

TimePitchUnit::~TimePitchUnit() = default;

void TimePitchUnit::prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) {
    channels_ = std::max<uint32_t>(channelCount, 1);
    // The stretcher never shifts pitch itself (the resampler does), so it runs without a resampler
    // of its own and never allocates one on the render thread.
    auto options = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
                   RubberBandStretcher::OptionChannelsTogether;
    if (params_[overlap] < 6) options |= RubberBandStretcher::OptionWindowShort;
    stretcher_ = std::make_unique<RubberBandStretcher>(static_cast<size_t>(sampleRate > 0 ? sampleRate : 44100),
                                                       channels_, options);
    stretcher_->setMaxProcessSize(kBlock);
    resampler_.prepare(sampleRate, channels_, std::max<uint32_t>(maxFrames, 64));
    scratch_.assign(channels_, std::vector<float>(kBlock, 0.0f));
    scratchPointers_.resize(channels_);
    for (uint32_t c = 0; c < channels_; ++c) scratchPointers_[c] = scratch_[c].data();
    outPointers_.assign(channels_, nullptr);
    reset();
}

void TimePitchUnit::applyRatios() {
    // Rate is speed (twice as fast is half as long); the pitch factor p is applied by playing the
    // stretched signal p times faster, so the stretcher lengthens by p / rate.
    const double pitchScale = std::exp2(params_[pitch] / 1200.0);
    stretcher_->setTimeRatio(pitchScale / params_[rate]);
    resampler_.setParameter("rate", static_cast<float>(pitchScale));
}

void TimePitchUnit::reset() {
    if (!stretcher_) return;
    stretcher_->reset();
    resampler_.reset();
    seenChanges_ = params_.changeCount();
    applyRatios();
    // Lead-in of silence, then drop the stretcher's delay from its output, so output and input
    // stay aligned from the first frame.
    Silence silence;
    input_ = &silence;
    for (size_t pad = stretcher_->getPreferredStartPad(); pad > 0;) {
        const size_t n = std::min<size_t>(pad, kBlock);
        silence.pull(scratchPointers_.data(), channels_, static_cast<uint32_t>(n));
        stretcher_->process(scratchPointers_.data(), n, false);
        pad -= n;
    }
    input_ = nullptr;
    toDrop_ = stretcher_->getStartDelay();
}

void TimePitchUnit::render(float* const* out, uint32_t channelCount, uint32_t frames, AudioInputPull& input) {
    const uint32_t count = std::min(channelCount, channels_);
    for (uint32_t c = count; c < channelCount; ++c) std::memset(out[c], 0, sizeof(float) * frames);
    if (!stretcher_) {
        for (uint32_t c = 0; c < count; ++c) std::memset(out[c], 0, sizeof(float) * frames);
        return;
    }
    const uint64_t changes = params_.changeCount();
    if (changes != seenChanges_) {
        seenChanges_ = changes;
        applyRatios();
    }
    input_ = &input;
    resampler_.render(out, count, frames, stretched_);
    input_ = nullptr;
}

void TimePitchUnit::Stretched::pull(float* const* channels, uint32_t channelCount, uint32_t frames) {
    owner_.renderStretched(channels, channelCount, frames);
}

void TimePitchUnit::renderStretched(float* const* out, uint32_t channelCount, uint32_t frames) {
    const uint32_t count = std::min(channelCount, channels_);
    uint32_t produced = 0;
    // Bounded so a stretcher that stops answering cannot hang the render thread.
    for (int rounds = 0; produced < frames && rounds < 4096; ++rounds) {
        const int available = stretcher_->available();
        if (available > 0) {
            if (toDrop_ > 0) {
                const size_t n = stretcher_->retrieve(scratchPointers_.data(),
                                                      std::min<size_t>({toDrop_, size_t(available), kBlock}));
                toDrop_ -= n;
                continue;
            }
            for (uint32_t c = 0; c < channels_; ++c) outPointers_[c] = c < count ? out[c] + produced : scratch_[c].data();
            const size_t want = std::min<size_t>({size_t(available), size_t(frames - produced), kBlock});
            produced += static_cast<uint32_t>(stretcher_->retrieve(outPointers_.data(), want));
            continue;
        }
        const size_t needed = std::clamp<size_t>(stretcher_->getSamplesRequired(), 1, kBlock);
        input_->pull(scratchPointers_.data(), channels_, static_cast<uint32_t>(needed));
        stretcher_->process(scratchPointers_.data(), needed, false);
    }
    for (uint32_t c = 0; c < count; ++c) std::memset(out[c] + produced, 0, sizeof(float) * (frames - produced));
}

}  // namespace tl
