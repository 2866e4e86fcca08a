#pragma once
// The category model's audio front end, a custom layer the model names by class: one window of
// 15,600 samples (16 kHz mono) becomes 96 frames of 64 log mel-band energies ([1, 96, 64],
// doubles). Made once when the model loads; predictions may run on many threads at once, each
// borrowing its own spectrum buffers while the filter bank is shared read-only.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ml/CustomLayer.h"
#include "ml/TCSoundClassifierMelFrequencyFilterBank.h"
#include "ml/TCSoundClassifierPowerSpectrum.h"

namespace tl::ml {

class TCSoundClassifierPreprocessing : public CustomLayer {
public:
    static constexpr size_t windowSamples = 15600;
    static constexpr size_t frameCount = 96;
    static constexpr size_t bandCount = 64;
    static constexpr size_t hopLength = 160;
    static constexpr size_t frameLength = 400;
    static constexpr size_t fftLength = 512;

    // Checks the description (one float32 array in, one double array out) and builds the spectrum
    // object and the filter bank. The parameters are not used. Throws ModelError with the reason.
    static std::unique_ptr<TCSoundClassifierPreprocessing> make(const ModelDescription& description,
                                                                const nlohmann::json& parameters);

    // The one output feature for the one input feature. Throws ModelError. Any thread.
    FeatureProvider prediction(const FeatureProvider& features) const override;

    const std::string& inputFeatureName() const { return inputFeatureName_; }
    const std::string& outputFeatureName() const { return outputFeatureName_; }
    const TCSoundClassifierMelFrequencyFilterBank& melFilterBank() const { return melFilterBank_; }

private:
    TCSoundClassifierPreprocessing(std::string input, std::string output);

    std::unique_ptr<TCSoundClassifierPowerSpectrum> takeSpectrum() const;
    void giveBack(std::unique_ptr<TCSoundClassifierPowerSpectrum> spectrum) const;

    TCSoundClassifierMelFrequencyFilterBank melFilterBank_;
    std::string inputFeatureName_;
    std::string outputFeatureName_;
    // Spectrum objects not in use. A prediction takes one (making one when none is free) and
    // returns it, so concurrent predictions never share working buffers.
    mutable std::mutex spareLock_;
    mutable std::vector<std::unique_ptr<TCSoundClassifierPowerSpectrum>> spareSpectra_;
};

}  // namespace tl::ml
