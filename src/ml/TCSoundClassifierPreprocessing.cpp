#include "ml/TCSoundClassifierPreprocessing.h"

#include <algorithm>
#include <array>
#include <new>

namespace tl::ml {

TCSoundClassifierPreprocessing::TCSoundClassifierPreprocessing(std::string input, std::string output)
    : melFilterBank_(125.0f, 7500.0f, 16000.0, unsigned(bandCount), 256),
      inputFeatureName_(std::move(input)),
      outputFeatureName_(std::move(output)) {
    spareSpectra_.push_back(std::make_unique<TCSoundClassifierPowerSpectrum>(fftLength, frameLength));
}

std::unique_ptr<TCSoundClassifierPreprocessing> TCSoundClassifierPreprocessing::make(
    const ModelDescription& description, const nlohmann::json&) {
    if (description.inputs.size() != 1) throw ModelError("Model must have only one input");
    const auto& input = description.inputs.front();
    if (input.type != FeatureType::multiArray) throw ModelError("Input must an MLMultiArray");
    if (input.multiArrayConstraint.dataType != MultiArrayDataType::float32)
        throw ModelError("Input array must have type float");
    if (description.outputs.size() != 1) throw ModelError("Model must have only one output");
    const auto& output = description.outputs.front();
    if (output.type != FeatureType::multiArray) throw ModelError("Output must an MLMultiArray");
    if (output.multiArrayConstraint.dataType != MultiArrayDataType::float64)
        throw ModelError("Output array must have type double");
    return std::unique_ptr<TCSoundClassifierPreprocessing>(new TCSoundClassifierPreprocessing(input.name, output.name));
}

std::unique_ptr<TCSoundClassifierPowerSpectrum> TCSoundClassifierPreprocessing::takeSpectrum() const {
    {
        std::lock_guard guard(spareLock_);
        if (!spareSpectra_.empty()) {
            auto spectrum = std::move(spareSpectra_.back());
            spareSpectra_.pop_back();
            return spectrum;
        }
    }
    return std::make_unique<TCSoundClassifierPowerSpectrum>(fftLength, frameLength);
}

void TCSoundClassifierPreprocessing::giveBack(std::unique_ptr<TCSoundClassifierPowerSpectrum> spectrum) const {
    std::lock_guard guard(spareLock_);
    spareSpectra_.push_back(std::move(spectrum));
}

FeatureProvider TCSoundClassifierPreprocessing::prediction(const FeatureProvider& features) const {
    const FeatureValue* value = features.featureValue(inputFeatureName_);
    if (!value) throw ModelError("Input value not found");
    const MultiArray* input = value->multiArrayValue();
    if (!input) throw ModelError("Input must be an MLMultiArray");
    if (input->dataType() != MultiArrayDataType::float32) throw ModelError("Input array must be of type float32");
    if (input->shape() != std::vector<size_t>{windowSamples}) throw ModelError("Input array not of correct shape");

    auto output = MultiArray::make({1, frameCount, bandCount}, MultiArrayDataType::float64);
    if (!output) throw ModelError("Can not create MLMultiArray output");

    // The borrowed spectrum goes back to the spares however this ends.
    struct Borrowed {
        const TCSoundClassifierPreprocessing* layer;
        std::unique_ptr<TCSoundClassifierPowerSpectrum> spectrum;
        ~Borrowed() { layer->giveBack(std::move(spectrum)); }
    } borrowed{this, takeSpectrum()};
    TCSoundClassifierPowerSpectrum& spectrum = *borrowed.spectrum;

    const float* samples = input->floats();
    double* out = output->doubles();
    const size_t rowStride = output->strides()[1];
    std::array<float, frameLength> frame;
    for (size_t k = 0; k < frameCount; ++k) {
        // Frames overlap, so each is windowed in a copy; the last ends at sample 15,599.
        std::copy_n(samples + hopLength * k, frameLength, frame.begin());
        spectrum.applyHammingWindow(frame.data(), frameLength);
        spectrum.calculatePowerSpectrum(frame.data(), frameLength);
        melFilterBank_.apply(spectrum.powerSpectrum().data(), out + k * rowStride);
    }

    FeatureProvider result;
    try {
        result.set(outputFeatureName_, FeatureValue(std::move(*output)));
    } catch (const std::bad_alloc&) {
        throw ModelError("Can not set output");
    }
    return result;
}

}  // namespace tl::ml
