#pragma once
// Hand-made category models and sound files for the classifier and driver tests. A model is
// written as the program ships one (a compiled model folder "Tonalith.mlmodelc" and the list
// "TonalithCategories.csv") into a test folder that resource lookups are pointed at.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/AudioFileFixtures.h"
#include "ml/ModelFile.h"
#include "platform/JsonWriter.h"
#include "platform/Resources.h"
#include "support/TestSupport.h"

namespace tl::test {

// Resource lookups go to `folder` for the life of the object.
struct ScopedResources {
    explicit ScopedResources(const std::filesystem::path& folder) { setResourcesFolderForTesting(folder); }
    ~ScopedResources() { setResourcesFolderForTesting(std::nullopt); }
};

inline nlohmann::json softmaxTail() {
    return {{{"op", "softmax"}}, {{"op", "output"}, {"name", "categoryProbability"}}};
}

// Writes the compiled model and the category list into `resources`.
inline void writeCategoryModel(const std::filesystem::path& resources, const ml::TensorMap& weights,
                               const nlohmann::json& layers, const std::vector<std::string>& categories) {
    const auto folder = resources / "Tonalith.mlmodelc";
    std::filesystem::create_directories(folder);
    writeText(folder / "weights.bin", ml::serializeWeights(weights));
    const nlohmann::json meta = {{"version", "test"},
                                 {"categories", categories},
                                 {"categoryOutput", "categoryProbability"},
                                 {"input", {{"name", "audio"}, {"shape", {15600}}}},
                                 {"layers", layers}};
    writeText(folder / "metadata.json", writeJson(meta));
    std::string csv = "category\n";
    for (const auto& c : categories) csv += c + "\n";
    writeText(resources / "TonalithCategories.csv", csv);
}

// Dense 15600 -> categories with the given weights per category (a function of the sample index)
// and biases, then softmax.
inline void writeDenseModel(const std::filesystem::path& resources, const std::vector<std::string>& categories,
                            const std::function<float(size_t category, size_t sample)>& weight,
                            const std::vector<float>& bias) {
    ml::Tensor w{{categories.size(), 15600}, std::vector<float>(categories.size() * 15600)};
    for (size_t c = 0; c < categories.size(); ++c)
        for (size_t i = 0; i < 15600; ++i) w.values[c * 15600 + i] = weight(c, i);
    ml::TensorMap weights{{"fc.weight", w}, {"fc.bias", ml::Tensor{{categories.size()}, bias}}};
    nlohmann::json layers = {{{"op", "dense"}, {"weight", "fc.weight"}, {"bias", "fc.bias"}}};
    for (const auto& l : softmaxTail()) layers.push_back(l);
    writeCategoryModel(resources, weights, layers, categories);
}

// Two categories whose first one's logit is the window's last sample: a full window of a steady
// level v answers 1 / (1 + e^-v) for "Last", a zero-padded last window answers 0.5. The average
// over a file therefore tells how many windows, and which padded, were predicted.
inline void writeLastSampleModel(const std::filesystem::path& resources) {
    writeDenseModel(resources, {"Last", "Zero"}, [](size_t c, size_t i) { return c == 0 && i == 15599 ? 1.0f : 0.0f; },
                    {0, 0});
}

// The real front end, the mean log-mel level, and two categories: "Loud" wins for anything much
// above silence, a silent window ties.
inline void writeFrontEndModel(const std::filesystem::path& resources) {
    ml::TensorMap weights{{"fc.weight", ml::Tensor{{2, 1}, {10, -10}}}, {"fc.bias", ml::Tensor{{2}, {46.0517f, -46.0517f}}}};
    nlohmann::json layers = {
        {{"op", "custom"},
         {"className", "TCSoundClassifierPreprocessing"},
         {"inputs", {{{"name", "audio"}, {"type", "float32"}, {"shape", {15600}}}}},
         {"outputs", {{{"name", "melSpectrogram"}, {"type", "double"}, {"shape", {1, 96, 64}}}}}},
        {{"op", "reshape"}, {"shape", {1, 6144}}},
        {{"op", "globalAveragePool"}},
        {{"op", "dense"}, {"weight", "fc.weight"}, {"bias", "fc.bias"}}};
    for (const auto& l : softmaxTail()) layers.push_back(l);
    writeCategoryModel(resources, weights, layers, {"Loud", "Quiet"});
}

// A PCM file of `frames` frames; every channel carries signal(i).
inline std::filesystem::path writeSound(const std::filesystem::path& path, double rate, uint32_t channels, uint32_t bits,
                                        uint32_t frames, const std::function<float(uint32_t)>& signal) {
    AudioBuffer buffer(AudioFormat{rate, channels}, frames);
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < frames; ++i) buffer.channel(c)[i] = signal(i);
    buffer.setFrameLength(frames);
    AudioFileWriter writer(path, pcmSettings(rate, channels, bits));
    if (frames) writer.write(buffer);
    writer.finish();
    return path;
}

inline std::function<float(uint32_t)> steady(float level) {
    return [level](uint32_t) { return level; };
}

inline std::function<float(uint32_t)> sine(double frequency, double rate, float amplitude = 0.5f) {
    return [=](uint32_t i) { return amplitude * float(std::sin(2 * M_PI * frequency * i / rate)); };
}

}  // namespace tl::test
