#include "ml/FeatureProvider.h"

#include <nlohmann/json.hpp>

#include "platform/Error.h"

namespace tl::ml {
namespace {

std::vector<FeatureDescription> descriptions(const nlohmann::json& list, const char* what) {
    auto bad = [&](const std::string& why) {
        return Error(std::string("The layer's ") + what + " are not described well: " + why + ".");
    };
    if (!list.is_array()) throw bad("they are not a list");
    std::vector<FeatureDescription> out;
    for (const auto& entry : list) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
            entry["name"].get<std::string>().empty())
            throw bad("a feature has no name");
        FeatureDescription d;
        d.name = entry["name"].get<std::string>();
        const std::string type = entry.contains("type") && entry["type"].is_string() ? entry["type"].get<std::string>() : "";
        if (entry.contains("shape")) {
            d.type = FeatureType::multiArray;
            if (type == "float32") d.multiArrayConstraint.dataType = MultiArrayDataType::float32;
            else if (type == "double" || type == "float64") d.multiArrayConstraint.dataType = MultiArrayDataType::float64;
            else throw bad("the array " + d.name + " has the unknown type \"" + type + "\"");
            const auto& shape = entry["shape"];
            if (!shape.is_array() || shape.empty() || shape.size() > 8) throw bad("the array " + d.name + " has a bad shape");
            for (const auto& dim : shape) {
                if (!dim.is_number_unsigned() || dim.get<uint64_t>() == 0 || dim.get<uint64_t>() > (1ull << 28))
                    throw bad("the array " + d.name + " has a bad shape");
                d.multiArrayConstraint.shape.push_back(size_t(dim.get<uint64_t>()));
            }
        } else if (type == "double") {
            d.type = FeatureType::doubleValue;
        } else if (type == "int64") {
            d.type = FeatureType::int64Value;
        } else if (type == "string") {
            d.type = FeatureType::string;
        } else if (type == "dictionary") {
            d.type = FeatureType::dictionary;
        } else {
            throw bad("the feature " + d.name + " has the unknown type \"" + type + "\"");
        }
        for (const auto& seen : out)
            if (seen.name == d.name) throw bad("the feature " + d.name + " is described twice");
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace

ModelDescription modelDescriptionFromJson(const nlohmann::json& inputs, const nlohmann::json& outputs) {
    return {descriptions(inputs, "inputs"), descriptions(outputs, "outputs")};
}

}  // namespace tl::ml
