#include "ml/Model.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "ml/CustomLayer.h"
#include "ml/Kernels.h"
#include "ml/LogMelSpectrogram.h"
#include "platform/Error.h"

namespace tl::ml {

enum class Op { dense, relu, gelu, softmax, globalAveragePool, conv1d, conv2d, pool1d, pool2d,
                layerNorm, batchNorm, reshape, output, custom, logMel };

struct Model::Step {
    Op op = Op::relu;
    std::vector<size_t> in;   // shape of the values entering the step
    std::vector<size_t> out;  // shape leaving it
    const Tensor* a = nullptr;  // weight, gamma or mean
    const Tensor* b = nullptr;  // bias, beta or variance
    const Tensor* c = nullptr;  // batch norm gamma
    const Tensor* d = nullptr;  // batch norm beta
    size_t stride = 1, padding = 0, size = 0;
    float epsilon = 1e-5f;
    PoolKind pool = PoolKind::max;
    std::string name;  // output name
    // A layer made by class name: it takes the current values as its one input array (of the
    // type and shape it describes) and its first described output carries on.
    std::shared_ptr<const CustomLayer> custom;
    FeatureDescription customInput;
    std::string customOutput;
    std::shared_ptr<const LogMelSpectrogram> logMel;
};

Model::~Model() = default;

namespace {

size_t elementCount(const std::vector<size_t>& shape) {
    return std::accumulate(shape.begin(), shape.end(), size_t(1), std::multiplies<>());
}

std::string shapeText(const std::vector<size_t>& s) {
    std::string t = "[";
    for (size_t i = 0; i < s.size(); ++i) t += (i ? ", " : "") + std::to_string(s[i]);
    return t + "]";
}

// Largest activation we plan for: 2^28 floats (1 GiB), so no shape arithmetic can overflow.
constexpr size_t activationLimit = size_t(1) << 28;

}  // namespace

std::shared_ptr<const Model> Model::make(TensorMap weights, ModelMetadata metadata,
                                         ModelConfiguration configuration) {
    std::shared_ptr<Model> model(new Model());
    model->weights_ = std::move(weights);
    model->metadata_ = std::move(metadata);
    model->configuration_ = configuration;

    std::vector<size_t> shape = model->metadata_.input.shape;
    size_t inputElements = 1;
    for (size_t d : shape) {
        if (d == 0 || inputElements > activationLimit / d) throw Error("The model's input is too large.");
        inputElements *= d;
    }
    model->largestActivation_ = inputElements;
    size_t index = 0;
    auto fail = [&](const std::string& why) -> Error {
        return Error("The model's layer " + std::to_string(index + 1) + " does not fit: " + why + ".");
    };
    auto tensor = [&](const nlohmann::json& layer, const char* key, bool required) -> const Tensor* {
        if (!layer.contains(key)) {
            if (required) throw fail(std::string("it names no ") + key);
            return nullptr;
        }
        if (!layer[key].is_string()) throw fail(std::string("its ") + key + " is not a name");
        auto it = model->weights_.find(layer[key].get<std::string>());
        if (it == model->weights_.end())
            throw fail("the weights file has no tensor " + layer[key].get<std::string>());
        return &it->second;
    };
    auto number = [&](const nlohmann::json& layer, const char* key, size_t fallback) -> size_t {
        if (!layer.contains(key)) return fallback;
        if (!layer[key].is_number_unsigned() || layer[key].get<uint64_t>() > 65536)
            throw fail(std::string("its ") + key + " is not a small whole number");
        return size_t(layer[key].get<uint64_t>());
    };
    auto expectShape = [&](const Tensor* t, const std::vector<size_t>& want, const char* what) {
        if (t && t->shape != want)
            throw fail(std::string("its ") + what + " has shape " + shapeText(t->shape) + " where " +
                       shapeText(want) + " is needed");
    };

    for (const auto& layer : model->metadata_.layers) {
        Step step;
        step.in = shape;
        const std::string op = layer["op"].get<std::string>();
        if (op == "dense") {
            step.op = Op::dense;
            step.a = tensor(layer, "weight", true);
            step.b = tensor(layer, "bias", false);
            if (step.a->shape.size() != 2 || step.a->shape[1] != shape.back())
                throw fail("its weight has shape " + shapeText(step.a->shape) + " for values of shape " + shapeText(shape));
            expectShape(step.b, {step.a->shape[0]}, "bias");
            shape.back() = step.a->shape[0];
        } else if (op == "relu" || op == "gelu" || op == "softmax") {
            step.op = op == "relu" ? Op::relu : op == "gelu" ? Op::gelu : Op::softmax;
        } else if (op == "globalAveragePool") {
            step.op = Op::globalAveragePool;
            if (shape.size() < 2) throw fail("it needs channels and at least one more axis");
            shape = {shape[0]};
        } else if (op == "conv1d" || op == "conv2d") {
            const bool two = op == "conv2d";
            step.op = two ? Op::conv2d : Op::conv1d;
            step.a = tensor(layer, "weight", true);
            step.b = tensor(layer, "bias", false);
            step.stride = number(layer, "stride", 1);
            step.padding = number(layer, "padding", 0);
            if (step.stride == 0) throw fail("its stride is 0");
            const size_t rank = two ? 3 : 2;
            if (shape.size() != rank || step.a->shape.size() != rank + 1 || step.a->shape[1] != shape[0])
                throw fail("its weight has shape " + shapeText(step.a->shape) + " for values of shape " + shapeText(shape));
            expectShape(step.b, {step.a->shape[0]}, "bias");
            std::vector<size_t> next{step.a->shape[0]};
            for (size_t axis = 1; axis < rank; ++axis) {
                const size_t n = convOutputLength(shape[axis], step.a->shape[axis + 1], step.stride, step.padding);
                if (n == 0) throw fail("its kernel is longer than the values");
                next.push_back(n);
            }
            shape = next;
        } else if (op == "maxPool1d" || op == "averagePool1d" || op == "maxPool2d" || op == "averagePool2d") {
            const bool two = op.back() == 'd' && op[op.size() - 2] == '2';
            step.op = two ? Op::pool2d : Op::pool1d;
            step.pool = op.rfind("max", 0) == 0 ? PoolKind::max : PoolKind::average;
            step.size = number(layer, "size", 0);
            step.stride = number(layer, "stride", step.size);
            if (step.size == 0 || step.stride == 0) throw fail("its size or stride is 0");
            const size_t rank = two ? 3 : 2;
            if (shape.size() != rank) throw fail("it needs values of rank " + std::to_string(rank));
            for (size_t axis = 1; axis < rank; ++axis) {
                const size_t n = convOutputLength(shape[axis], step.size, step.stride, 0);
                if (n == 0) throw fail("its window is longer than the values");
                shape[axis] = n;
            }
        } else if (op == "layerNorm") {
            step.op = Op::layerNorm;
            step.a = tensor(layer, "gamma", true);
            step.b = tensor(layer, "beta", true);
            expectShape(step.a, {shape.back()}, "gamma");
            expectShape(step.b, {shape.back()}, "beta");
        } else if (op == "batchNorm") {
            step.op = Op::batchNorm;
            step.a = tensor(layer, "mean", true);
            step.b = tensor(layer, "variance", true);
            step.c = tensor(layer, "gamma", false);
            step.d = tensor(layer, "beta", false);
            for (auto [t, what] : {std::pair{step.a, "mean"}, {step.b, "variance"}, {step.c, "gamma"}, {step.d, "beta"}})
                expectShape(t, {shape[0]}, what);
            for (float v : step.b->values)
                if (!(v >= 0)) throw fail("its variance has a negative value");
        } else if (op == "reshape") {
            step.op = Op::reshape;
            std::vector<size_t> next;
            if (!layer.contains("shape") || !layer["shape"].is_array() || layer["shape"].empty() ||
                layer["shape"].size() > maxTensorRank)
                throw fail("it has no shape");
            size_t count = 1;
            for (const auto& d : layer["shape"]) {
                if (!d.is_number_unsigned() || d.get<uint64_t>() == 0 || d.get<uint64_t>() > activationLimit)
                    throw fail("its shape is not a list of positive whole numbers");
                next.push_back(size_t(d.get<uint64_t>()));
                if (count > activationLimit / next.back()) throw fail("its shape is too large");
                count *= next.back();
            }
            if (count != elementCount(shape))
                throw fail("it turns " + shapeText(shape) + " into " + shapeText(next));
            shape = next;
        } else if (op == "output") {
            step.op = Op::output;
            if (!layer.contains("name") || !layer["name"].is_string() || layer["name"].get<std::string>().empty())
                throw fail("it names no output");
            step.name = layer["name"].get<std::string>();
            for (const auto& s : model->steps_)
                if (s.op == Op::output && s.name == step.name) throw fail("the output " + step.name + " is named twice");
        } else if (op == "custom") {
            step.op = Op::custom;
            if (!layer.contains("className") || !layer["className"].is_string())
                throw fail("it names no layer class");
            const std::string className = layer["className"].get<std::string>();
            if (!isCustomLayerRegistered(className)) throw fail("no layer class is named " + className);
            ModelDescription description;
            try {
                description = modelDescriptionFromJson(layer.value("inputs", nlohmann::json::array()),
                                                       layer.value("outputs", nlohmann::json::array()));
            } catch (const Error& e) {
                throw fail(e.what());
            }
            // The class judges its own description first; its refusal is the model's load error.
            step.custom = makeCustomLayer(className, description, layer.value("parameters", nlohmann::json::object()));
            if (description.inputs.size() != 1 || description.inputs[0].type != FeatureType::multiArray)
                throw fail("its class must take one array here");
            if (elementCount(description.inputs[0].multiArrayConstraint.shape) != elementCount(shape))
                throw fail("it takes " + shapeText(description.inputs[0].multiArrayConstraint.shape) +
                           " where the values have shape " + shapeText(shape));
            if (description.outputs.empty() || description.outputs[0].type != FeatureType::multiArray)
                throw fail("its first output is not an array");
            step.customInput = description.inputs[0];
            step.customOutput = description.outputs[0].name;
            shape = description.outputs[0].multiArrayConstraint.shape;
        } else if (op == "logMelSpectrogram") {
            step.op = Op::logMel;
            auto real = [&](const char* key, double fallback) {
                if (!layer.contains(key)) return fallback;
                if (!layer[key].is_number()) throw fail(std::string("its ") + key + " is not a number");
                return layer[key].get<double>();
            };
            LogMelParameters p;
            p.sampleRate = real("sampleRate", p.sampleRate);
            p.windowLength = number(layer, "windowLength", p.windowLength);
            p.fftLength = number(layer, "fftLength", p.fftLength);
            p.hopLength = number(layer, "hopLength", p.hopLength);
            p.bands = number(layer, "bands", p.bands);
            p.minFrequency = real("minFrequency", p.minFrequency);
            p.maxFrequency = real("maxFrequency", p.maxFrequency);
            try {
                step.logMel = std::make_shared<LogMelSpectrogram>(p);
            } catch (const Error& e) {
                throw fail(e.what());
            }
            if (!(shape.size() == 1 || (shape.size() == 2 && shape[0] == 1)))
                throw fail("it needs mono samples, [n] or [1, n], not " + shapeText(shape));
            const size_t frames = step.logMel->frameCount(shape.back());
            if (frames == 0) throw fail("its window is longer than the values");
            shape = {1, frames, p.bands};
        } else {
            throw fail("the operation \"" + op + "\" is unknown");
        }
        if (layer.contains("epsilon")) {
            if (!layer["epsilon"].is_number() || !(layer["epsilon"].get<double>() > 0))
                throw fail("its epsilon is not a positive number");
            step.epsilon = layer["epsilon"].get<float>();
        }
        for (size_t d : shape)
            if (d > activationLimit) throw fail("its values are too large");
        if (elementCount(shape) > activationLimit) throw fail("its values are too large");
        step.out = shape;
        model->largestActivation_ = std::max(model->largestActivation_, elementCount(shape));
        model->steps_.push_back(std::move(step));
        ++index;
    }
    if (model->outputNames().empty()) throw Error("The model has no output.");
    const auto& cats = model->metadata_.categories;
    if (!cats.empty()) {
        const auto out = model->outputShape(model->metadata_.categoryOutput);
        if (out.empty())
            throw Error("The model's categories label the output " + model->metadata_.categoryOutput +
                        ", which the model does not have.");
        if (elementCount(out) != cats.size())
            throw Error("The model lists " + std::to_string(cats.size()) + " categories but its output " +
                        model->metadata_.categoryOutput + " has " + std::to_string(elementCount(out)) + " values.");
    }
    return model;
}

std::shared_ptr<const Model> Model::load(const std::filesystem::path& weights,
                                         const std::filesystem::path& metadata,
                                         ModelConfiguration configuration) {
    // The sidecar first: it is small, and a missing one is the commonest mistake.
    auto meta = readMetadataFile(metadata);
    return make(readWeightsFile(weights), std::move(meta), configuration);
}

std::shared_ptr<const Model> Model::loadCompiled(const std::filesystem::path& folder,
                                                 ModelConfiguration configuration) {
    return load(folder / compiledWeightsName, folder / compiledMetadataName, configuration);
}

size_t Model::inputCount() const { return elementCount(metadata_.input.shape); }

std::vector<std::string> Model::outputNames() const {
    std::vector<std::string> names;
    for (const auto& s : steps_)
        if (s.op == Op::output) names.push_back(s.name);
    return names;
}

std::vector<size_t> Model::outputShape(const std::string& name) const {
    for (const auto& s : steps_)
        if (s.op == Op::output && s.name == name) return s.out;
    return {};
}

std::string Model::versionText() const {
    if (!metadata_.version.empty()) return metadata_.version;
    if (!metadata_.date.empty()) return metadata_.date;
    return "unversioned";
}

std::vector<std::pair<std::string, double>> Model::labelledCategories(
    const std::map<std::string, Tensor>& outputs) const {
    std::vector<std::pair<std::string, double>> labelled;
    auto it = outputs.find(metadata_.categoryOutput);
    if (metadata_.categories.empty() || it == outputs.end()) return labelled;
    const size_t n = std::min(metadata_.categories.size(), it->second.values.size());
    for (size_t i = 0; i < n; ++i) labelled.emplace_back(metadata_.categories[i], it->second.values[i]);
    return labelled;
}

std::map<std::string, Tensor> Model::predict(const std::string& inputName,
                                             std::span<const float> input) const {
    if (inputName != metadata_.input.name)
        throw Error("The model has no input named " + inputName + ".");
    if (input.size() != inputCount())
        throw Error("The model's input " + inputName + " takes " + std::to_string(inputCount()) +
                    " values, not " + std::to_string(input.size()) + ".");
    // The call's own buffers: nothing of the Model is written, so threads never meet.
    std::vector<float> current(largestActivation_), next(largestActivation_);
    std::copy(input.begin(), input.end(), current.begin());
    std::map<std::string, Tensor> outputs;
    for (const auto& s : steps_) {
        const size_t n = elementCount(s.in);
        const size_t last = s.in.back();
        const size_t rows = n / last;
        bool swap = true;
        switch (s.op) {
        case Op::dense:
            dense(current.data(), rows, last, s.a->values.data(), s.b ? s.b->values.data() : nullptr,
                  s.a->shape[0], next.data());
            break;
        case Op::relu: relu(current.data(), n); swap = false; break;
        case Op::gelu: gelu(current.data(), n); swap = false; break;
        case Op::softmax: softmax(current.data(), rows, last); swap = false; break;
        case Op::globalAveragePool:
            globalAveragePool(current.data(), s.in[0], n / s.in[0], next.data());
            break;
        case Op::conv1d:
            conv1d(current.data(), s.in[0], s.in[1], s.a->values.data(), s.b ? s.b->values.data() : nullptr,
                   s.a->shape[0], s.a->shape[2], s.stride, s.padding, next.data());
            break;
        case Op::conv2d:
            conv2d(current.data(), s.in[0], s.in[1], s.in[2], s.a->values.data(),
                   s.b ? s.b->values.data() : nullptr, s.a->shape[0], s.a->shape[2], s.a->shape[3],
                   s.stride, s.padding, next.data());
            break;
        case Op::pool1d: pool1d(s.pool, current.data(), s.in[0], s.in[1], s.size, s.stride, next.data()); break;
        case Op::pool2d:
            pool2d(s.pool, current.data(), s.in[0], s.in[1], s.in[2], s.size, s.stride, next.data());
            break;
        case Op::layerNorm:
            layerNorm(current.data(), rows, last, s.a->values.data(), s.b->values.data(), s.epsilon);
            swap = false;
            break;
        case Op::batchNorm:
            batchNorm(current.data(), s.in[0], n / s.in[0], s.a->values.data(), s.b->values.data(),
                      s.c ? s.c->values.data() : nullptr, s.d ? s.d->values.data() : nullptr, s.epsilon);
            swap = false;
            break;
        case Op::reshape: swap = false; break;
        case Op::output:
            outputs[s.name] = Tensor{s.out, std::vector<float>(current.begin(), current.begin() + n)};
            swap = false;
            break;
        case Op::custom: {
            const auto& constraint = s.customInput.multiArrayConstraint;
            auto array = MultiArray::make(constraint.shape, constraint.dataType);
            if (!array) throw Error("The model's layer could not make its input.");
            if (constraint.dataType == MultiArrayDataType::float32)
                std::copy(current.begin(), current.begin() + n, array->floats());
            else
                std::copy(current.begin(), current.begin() + n, array->doubles());
            FeatureProvider features;
            features.set(s.customInput.name, FeatureValue(std::move(*array)));
            const FeatureProvider result = s.custom->prediction(features);  // throws ModelError
            const FeatureValue* value = result.featureValue(s.customOutput);
            const MultiArray* out = value ? value->multiArrayValue() : nullptr;
            const size_t count = elementCount(s.out);
            if (!out || out->count() != count)
                throw Error("The model's layer gave no " + s.customOutput + " of shape " + shapeText(s.out) + ".");
            if (out->dataType() == MultiArrayDataType::float32)
                std::copy(out->floats(), out->floats() + count, next.begin());
            else
                std::copy(out->doubles(), out->doubles() + count, next.begin());
            break;
        }
        case Op::logMel:
            s.logMel->compute(current.data(), last, next.data());
            break;
        }
        if (swap) current.swap(next);
    }
    return outputs;
}

}  // namespace tl::ml
