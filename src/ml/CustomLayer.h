#pragma once
// Layers a model file names by class rather than by operation: the model loader makes them from
// the registry below, handing each its own model description (the features it takes and gives)
// and its parameters. A layer is made once per loaded model and then predicts for every thread
// that uses the model, so `prediction` must be safe to call from several threads at once.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ml/FeatureProvider.h"
#include "platform/Error.h"

namespace tl::ml {

// A failure of a model or one of its layers; the message is the sentence a person reads. Layers
// fail with code 0.
class ModelError : public Error {
public:
    explicit ModelError(const std::string& message, int code = 0) : Error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

class CustomLayer {
public:
    virtual ~CustomLayer() = default;
    // The layer's features for one input. Throws ModelError.
    virtual FeatureProvider prediction(const FeatureProvider& features) const = 0;
};

// Makes a layer for a model description and the layer's parameters; throws ModelError when the
// description does not suit it.
using CustomLayerFactory =
    std::function<std::unique_ptr<CustomLayer>(const ModelDescription& description, const nlohmann::json& parameters)>;

// Adds (or replaces) a class. The program's own layer classes are registered from the start.
void registerCustomLayer(const std::string& className, CustomLayerFactory factory);
bool isCustomLayerRegistered(const std::string& className);

// Throws ModelError from the class, or tl::Error when no class of that name is registered.
std::unique_ptr<CustomLayer> makeCustomLayer(const std::string& className, const ModelDescription& description,
                                             const nlohmann::json& parameters);

}  // namespace tl::ml
