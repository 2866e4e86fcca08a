#pragma once
// A loaded network of the inference layer: checked weights, its metadata and the plan of layers
// worked out once at load time. A Model never changes after loading; `predict` gives every call
// its own working buffers, so one shared Model serves any number of threads at once.
//
// Besides the layers of ModelFile.h, a network may hold:
//   "custom"             "className": a layer class of the registry (CustomLayer.h), with
//                        "inputs" and "outputs": its model description (FeatureProvider.h), and
//                        optional "parameters". The class checks its description when the model
//                        loads, and its refusal is the load error. The current values go in as its
//                        one input array; its first output carries on through the network.
//   "logMelSpectrogram"  "sampleRate", "windowLength", "fftLength", "hopLength", "bands",
//                        "minFrequency", "maxFrequency" (LogMelSpectrogram.h): mono samples [n] or
//                        [1, n] become [1, frames, bands].
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ml/ModelFile.h"

namespace tl::ml {

// Where a model may run. Only the CPU exists here; the choice is kept so callers can say which
// they asked for, as they would on a platform with more.
enum class ComputeUnits { cpuOnly = 0, cpuAndGPU = 1, all = 2 };

struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
};

// The names of the two files of a compiled model folder.
inline constexpr const char* compiledWeightsName = "weights.bin";
inline constexpr const char* compiledMetadataName = "metadata.json";

class Model {
public:
    // Checks the weights against every layer (names present, shapes consistent) and the category
    // list against its output. Throws tl::Error with the reason.
    static std::shared_ptr<const Model> make(TensorMap weights, ModelMetadata metadata,
                                             ModelConfiguration configuration = {});
    static std::shared_ptr<const Model> load(const std::filesystem::path& weights,
                                             const std::filesystem::path& metadata,
                                             ModelConfiguration configuration = {});
    // A compiled model folder (weights.bin and metadata.json inside).
    static std::shared_ptr<const Model> loadCompiled(const std::filesystem::path& folder,
                                                     ModelConfiguration configuration = {});

    const ModelMetadata& metadata() const { return metadata_; }
    const ModelConfiguration& configuration() const { return configuration_; }
    const std::vector<std::string>& categories() const { return metadata_.categories; }
    const std::string& inputName() const { return metadata_.input.name; }
    const std::vector<size_t>& inputShape() const { return metadata_.input.shape; }
    size_t inputCount() const;
    std::vector<std::string> outputNames() const;
    // Shape of a named output; empty when the model has no such output.
    std::vector<size_t> outputShape(const std::string& name) const;
    // The version text: the metadata's version, else its date, else "unversioned".
    std::string versionText() const;

    // Runs the network on one input (`inputCount()` values, row-major). Returns every output.
    // Throws tl::Error when the input has the wrong name or size.
    std::map<std::string, Tensor> predict(const std::string& inputName,
                                          std::span<const float> input) const;

    // The category output of `outputs` labelled with the categories, in category-list order (the
    // order that settles ties). Empty when the model has no categories or the output is missing.
    std::vector<std::pair<std::string, double>> labelledCategories(
        const std::map<std::string, Tensor>& outputs) const;

    struct Step;
    ~Model();

private:
    Model() = default;
    TensorMap weights_;
    ModelMetadata metadata_;
    ModelConfiguration configuration_;
    std::vector<Step> steps_;
    size_t largestActivation_ = 0;
};

}  // namespace tl::ml
