#pragma once
// A tiny hand-made model for the inference-layer tests: dense 3 -> 2 with ReLU, an "embedding"
// output, then softmax as "logits" labelled by two categories.
#include <nlohmann/json.hpp>

#include "ml/ModelFile.h"

namespace tl::ml::test {

inline TensorMap tinyWeights() {
    TensorMap t;
    t["fc.weight"] = Tensor{{2, 3}, {1, 0, 0, 0, 1, -1}};
    t["fc.bias"] = Tensor{{2}, {0.5f, 0}};
    return t;
}

inline nlohmann::json tinyMetadata() {
    return {
        {"version", "tiny 1"},
        {"date", "2026-12-17"},
        {"categories", {"Drums: Kick", "Pad"}},
        {"categoryOutput", "logits"},
        {"input", {{"name", "audio"}, {"shape", {3}}}},
        {"layers",
         {{{"op", "dense"}, {"weight", "fc.weight"}, {"bias", "fc.bias"}},
          {{"op", "relu"}},
          {{"op", "output"}, {"name", "embedding"}},
          {{"op", "softmax"}},
          {{"op", "output"}, {"name", "logits"}}}},
    };
}

}  // namespace tl::ml::test
