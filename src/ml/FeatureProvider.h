#pragma once
// Named values going into and out of a model or one of its custom layers, and the description a
// model gives of the features it takes and gives (names, kinds, array types and shapes).
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ml/MultiArray.h"

namespace tl::ml {

enum class FeatureType { multiArray, doubleValue, int64Value, string, dictionary };

// One feature's value: an array, a number, a text, or a map from text to number.
class FeatureValue {
public:
    FeatureValue(MultiArray array) : value_(std::move(array)) {}
    FeatureValue(double number) : value_(number) {}
    FeatureValue(int64_t number) : value_(number) {}
    FeatureValue(std::string text) : value_(std::move(text)) {}
    FeatureValue(std::map<std::string, double> dictionary) : value_(std::move(dictionary)) {}

    FeatureType type() const { return FeatureType(value_.index()); }
    // The array, the map; null for a feature of another type.
    const MultiArray* multiArrayValue() const { return std::get_if<MultiArray>(&value_); }
    MultiArray* multiArrayValue() { return std::get_if<MultiArray>(&value_); }
    const std::map<std::string, double>* dictionaryValue() const {
        return std::get_if<std::map<std::string, double>>(&value_);
    }

private:
    // Alternatives in the order of FeatureType.
    std::variant<MultiArray, double, int64_t, std::string, std::map<std::string, double>> value_;
};

// Features by name.
class FeatureProvider {
public:
    FeatureProvider() = default;
    explicit FeatureProvider(std::map<std::string, FeatureValue> features) : features_(std::move(features)) {}

    // Null when there is no feature of that name.
    const FeatureValue* featureValue(const std::string& name) const {
        auto it = features_.find(name);
        return it == features_.end() ? nullptr : &it->second;
    }
    void set(const std::string& name, FeatureValue value) { features_.insert_or_assign(name, std::move(value)); }
    std::vector<std::string> featureNames() const {
        std::vector<std::string> names;
        for (const auto& [name, value] : features_) names.push_back(name);
        return names;
    }

private:
    std::map<std::string, FeatureValue> features_;
};

struct MultiArrayConstraint {
    MultiArrayDataType dataType = MultiArrayDataType::float32;
    std::vector<size_t> shape;
};

struct FeatureDescription {
    std::string name;
    FeatureType type = FeatureType::multiArray;
    MultiArrayConstraint multiArrayConstraint;  // for multi-array features
};

// The features a model (or a custom layer, which is a model of its own) takes and gives, in the
// order they were described.
struct ModelDescription {
    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;
};

// Reads the "inputs" and "outputs" lists of a layer: each entry {"name": text, "type": text,
// optional "shape": [dimensions]}. With a shape, the feature is a multi-array whose elements are
// "float32" or "double"; without, "type" names a single value: "double", "int64", "string" or
// "dictionary". Throws tl::Error naming what is wrong.
ModelDescription modelDescriptionFromJson(const nlohmann::json& inputs, const nlohmann::json& outputs);

}  // namespace tl::ml
