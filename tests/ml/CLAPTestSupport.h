#pragma once
// Small hand-made CLAP models and sound files for the CLAP tests. The model hears the ten-second
// input as ten one-second means (the embedding, times `embeddingScale`) and gives logits as
// weights per category times 0.8 times the sum of those means: the steady tone (the constant
// 0.125, exact in binary, for ten seconds) therefore gives the logits `logitWeights`.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/AudioBuffer.h"
#include "audio/AudioFileWriter.h"
#include "ml/ModelCache.h"
#include "ml/ModelFile.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

namespace tl::ml::test {

namespace fs = std::filesystem;

struct TinyCLAP {
    std::string version;
    std::string date;
    std::vector<float> logitWeights = {1, 2, 3};
    float embeddingScale = 1;

    TensorMap weights() const {
        TensorMap t;
        Tensor embed{{10, 10}, std::vector<float>(100, 0.0f)};
        for (size_t i = 0; i < 10; ++i) embed.values[i * 10 + i] = embeddingScale;
        t["embed.weight"] = embed;
        Tensor head{{logitWeights.size(), 10}, {}};
        for (float w : logitWeights)
            for (int i = 0; i < 10; ++i) head.values.push_back(w * 0.8f / embeddingScale);
        t["head.weight"] = head;
        return t;
    }

    nlohmann::json metadata() const {
        nlohmann::json m = {
            {"input", {{"name", "audio"}, {"shape", {1, 480000}}}},
            {"layers",
             {{{"op", "reshape"}, {"shape", {1, 480000}}},
              {{"op", "averagePool1d"}, {"size", 48000}},
              {{"op", "dense"}, {"weight", "embed.weight"}},
              {{"op", "output"}, {"name", "embedding"}},
              {{"op", "dense"}, {"weight", "head.weight"}},
              {{"op", "output"}, {"name", "logits"}}}},
        };
        if (!version.empty()) m["version"] = version;
        if (!date.empty()) m["date"] = date;
        return m;
    }

    // A compiled model folder (".mlmodelc").
    void writeCompiled(const fs::path& folder) const {
        fs::create_directories(folder);
        tl::test::writeText(folder / compiledWeightsName, serializeWeights(weights()));
        tl::test::writeText(folder / compiledMetadataName, tl::writeJson(metadata()));
    }

    // A model package (".mlpackage").
    void writePackage(const fs::path& package) const {
        fs::create_directories(package / "Data/com.apple.CoreML/weights");
        tl::test::writeText(package / packageManifestMember, R"({"fileFormatVersion": "1.0.0"})");
        tl::test::writeText(package / packageModelMember, tl::writeJson(metadata()));
        tl::test::writeText(package / packageWeightsMember, serializeWeights(weights()));
    }
};

inline void writeCategories(const fs::path& file, const std::vector<std::string>& names) {
    tl::test::writeText(file, nlohmann::json(names).dump());
}

// A 32-bit float WAV with the given channels (all the same length) at `rate`.
inline void writeWav(const fs::path& path, double rate, const std::vector<std::vector<float>>& channels) {
    const auto count = static_cast<uint32_t>(channels.size());
    const auto frames = static_cast<uint32_t>(channels.empty() ? 0 : channels[0].size());
    tl::AudioFileWriter writer(path, {{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", rate},
                                      {"AVNumberOfChannelsKey", count}, {"AVLinearPCMBitDepthKey", 32},
                                      {"AVLinearPCMIsFloatKey", true}});
    if (frames > 0) {
        tl::AudioBuffer buffer({rate, count}, frames);
        for (uint32_t c = 0; c < count; ++c) std::copy(channels[c].begin(), channels[c].end(), buffer.channel(c));
        buffer.setFrameLength(frames);
        writer.write(buffer);
    }
    writer.finish();
}

// Ten seconds of the constant 0.125 at 48 kHz, mono.
inline void writeSteadyTone(const fs::path& path) {
    writeWav(path, 48000, {std::vector<float>(480000, 0.125f)});
}

}  // namespace tl::ml::test
