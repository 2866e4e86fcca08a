#pragma once
// The band equalizer: a global gain and N bands, each a second-order section of one of eleven
// types with its own frequency, bandwidth (octaves), gain and bypass. Made for "eq" inserts
// (three bands) and wherever a caller asks for another count; parameters are set from any thread,
// process() runs on the render thread.
#include <vector>

#include "audio/units/DspSupport.h"
#include "audio/units/UnitParameters.h"

namespace tl {

class ParametricEQ : public TableEffect {
public:
    // Band filter types, numbered as stored mix documents number them.
    enum class FilterType : int {
        parametric = 0,
        lowPass = 1,
        highPass = 2,
        resonantLowPass = 3,
        resonantHighPass = 4,
        bandPass = 5,
        bandStop = 6,
        lowShelf = 7,
        highShelf = 8,
        resonantLowShelf = 9,
        resonantHighShelf = 10,
    };

    // Parameter addresses: 0 global gain; band b: 1000+b bypass, 2000+b filter type,
    // 3000+b frequency, 4000+b gain, 5000+b bandwidth.
    static constexpr uint64_t kGlobalGainAddress = 0;
    static constexpr uint64_t kBypassBase = 1000, kTypeBase = 2000, kFrequencyBase = 3000, kGainBase = 4000,
                              kBandwidthBase = 5000;

    explicit ParametricEQ(uint32_t bandCount);
    std::string name() const override { return "EQ"; }
    uint32_t bandCount() const { return bandCount_; }

    // Identifiers of band b's parameters (b counts from 0, as the addresses do):
    // "bypass0", "filterType0", "frequency0", "gain0", "bandwidth0".
    static std::string bandParameter(const char* field, uint32_t band) { return field + std::to_string(band); }

    // Sets every field of band b at once (not on the render thread).
    void setBand(uint32_t band, FilterType type, float frequency, float bandwidthOctaves, float gainDb, bool bypass);

    void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) override;
    void process(float* const* channels, uint32_t channelCount, uint32_t frames) override;
    void reset() override;

private:
    // The section band b uses at the prepared rate (identity when bypassed).
    dsp::Biquad bandDesign(uint32_t band) const;
    static std::vector<EffectParameterInfo> makeParameters(uint32_t bandCount);
    // Table order: global gain, then per band bypass, type, frequency, gain, bandwidth.
    static size_t indexOf(uint64_t base, uint32_t band) { return 1 + 5 * band + (base / 1000 - 1); }
    void redesign();

    uint32_t bandCount_;
    double sampleRate_ = 44100;
    uint32_t channels_ = 0;
    std::vector<dsp::Biquad> coefficients_;  // per band
    std::vector<uint8_t> active_;            // per band
    std::vector<dsp::BiquadState> states_;   // channel-major: channel * bands + band
    float globalGain_ = 1;
    uint64_t seenChanges_ = 0;
};

}  // namespace tl
