#pragma once
// The model files of the inference layer: a plain weights file and its metadata sidecar. Both are
// data only (nothing in them is ever executed), and the reader checks every size against the bytes
// actually present before it trusts it. Read by Model on whatever thread loads a model.
//
// Weights file (all integers little-endian, unsigned 32-bit):
//
//   offset  size  field
//   0       4     magic, the bytes "TLMW"
//   4       4     format version, currently 1
//   8       4     tensor count
//   12      ...   the tensors, one after another:
//                   name length N (1 to 256)
//                   N bytes of name, UTF-8, unique in the file
//                   rank R (0 to 8; rank 0 is a single value)
//                   R dimensions, each at least 1
//                   product-of-dimensions float32 values (IEEE 754, little-endian), row-major
//
// The file ends exactly after the last tensor; trailing bytes are an error.
//
// Metadata sidecar (UTF-8 JSON object):
//
//   "version"        text, the model's version ("" or absent: none)
//   "date"           text, when the weights were made, ISO 8601 ("" or absent: none)
//   "categories"     array of text: the label of each element of the category output, in order
//   "categoryOutput" text, the output the categories label (required when categories are given)
//   "input"          {"name": text, "shape": [dimensions]}: the one input the network takes
//   "layers"         array of layer objects, run in order on the input; each has "op" and:
//       "dense"        "weight" [out, in], optional "bias" [out]; works on the last axis
//       "relu", "gelu", "softmax" (last axis), "globalAveragePool" ([C, ...] -> [C])
//       "conv1d"       "weight" [out, in, k], optional "bias", optional "stride" (1), "padding" (0)
//       "conv2d"       "weight" [out, in, kh, kw], optional "bias", "stride", "padding"
//       "maxPool1d", "averagePool1d", "maxPool2d", "averagePool2d"   "size", optional "stride" (size)
//       "layerNorm"    "gamma", "beta" [last axis], optional "epsilon" (1e-5)
//       "batchNorm"    "mean", "variance", optional "gamma", "beta" [C], optional "epsilon" (1e-5)
//       "reshape"      "shape": the new dimensions, same element count
//       "output"       "name": makes the current values an output of the model
//
// Names of tensors in a layer refer to tensors of the weights file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tl::ml {

inline constexpr char weightsMagic[4] = {'T', 'L', 'M', 'W'};
inline constexpr uint32_t weightsFormatVersion = 1;
inline constexpr size_t maxTensorRank = 8;
inline constexpr size_t maxTensorNameLength = 256;
// Weights files larger than this are refused before they are read.
inline constexpr uint64_t maxWeightsFileBytes = 512ull << 20;

struct Tensor {
    std::vector<size_t> shape;
    std::vector<float> values;  // row-major, product of shape elements
};
using TensorMap = std::map<std::string, Tensor>;

// Checks and decodes a weights file's bytes; `fileName` names it in errors. Throws tl::Error.
TensorMap parseWeights(std::string_view bytes, const std::string& fileName);
TensorMap readWeightsFile(const std::filesystem::path& path);
// The bytes of a weights file holding `tensors` (for tools and tests that write models).
std::string serializeWeights(const TensorMap& tensors);

struct ModelInputDescription {
    std::string name;
    std::vector<size_t> shape;
};

struct ModelMetadata {
    std::string version;
    std::string date;
    std::vector<std::string> categories;
    std::string categoryOutput;
    ModelInputDescription input;
    nlohmann::json layers = nlohmann::json::array();
};

// Checks the sidecar's shape and types (not yet against the weights). Throws tl::Error.
ModelMetadata parseMetadata(std::string_view text, const std::string& fileName);
ModelMetadata readMetadataFile(const std::filesystem::path& path);
nlohmann::json metadataJson(const ModelMetadata& metadata);

}  // namespace tl::ml
