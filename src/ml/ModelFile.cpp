#include "ml/ModelFile.h"

#include <cstring>
#include <limits>
#include <set>

#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/JsonWriter.h"

namespace tl::ml {
namespace {

class Reader {
public:
    Reader(std::string_view bytes, const std::string& fileName) : bytes_(bytes), name_(fileName) {}

    size_t left() const { return bytes_.size() - at_; }

    [[noreturn]] void fail(const std::string& why) const {
        throw Error("The model file " + name_ + " is damaged: " + why + ".");
    }

    uint32_t u32(const char* what) {
        if (left() < 4) fail("it ends inside the " + std::string(what));
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at_);
        at_ += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    std::string_view take(size_t count, const std::string& what) {
        if (left() < count) fail("it ends inside " + what);
        auto out = bytes_.substr(at_, count);
        at_ += count;
        return out;
    }

private:
    std::string_view bytes_;
    std::string name_;
    size_t at_ = 0;
};

void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

float floatFromLittleEndian(const char* p) {
    uint32_t bits = uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 |
                    uint32_t(uint8_t(p[2])) << 16 | uint32_t(uint8_t(p[3])) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::string readText(const std::filesystem::path& path, uint64_t limit, const char* kind) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw Error("The model " + std::string(kind) + " " + path.string() + " is missing.");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > limit)
        throw Error("The model " + std::string(kind) + " " + path.string() + " is too large to be a model.");
    auto text = readWholeFile(path, limit);
    if (!text) throw Error("The model " + std::string(kind) + " " + path.string() + " could not be read.");
    return *text;
}

std::vector<size_t> shapeFrom(const nlohmann::json& j, const std::string& fileName, const std::string& what) {
    auto bad = [&] { return Error("The model metadata " + fileName + " has a bad " + what + "."); };
    if (!j.is_array() || j.size() > maxTensorRank) throw bad();
    std::vector<size_t> shape;
    for (const auto& d : j) {
        if (!d.is_number_unsigned() || d.get<uint64_t>() == 0 || d.get<uint64_t>() > (1ull << 31)) throw bad();
        shape.push_back(size_t(d.get<uint64_t>()));
    }
    return shape;
}

std::string optionalText(const nlohmann::json& j, const char* key, const std::string& fileName) {
    if (!j.contains(key) || j[key].is_null()) return {};
    if (!j[key].is_string()) throw Error("The model metadata " + fileName + " has a bad " + key + ".");
    return j[key].get<std::string>();
}

}  // namespace

TensorMap parseWeights(std::string_view bytes, const std::string& fileName) {
    Reader in(bytes, fileName);
    if (bytes.size() < 4 || std::memcmp(bytes.data(), weightsMagic, 4) != 0)
        throw Error("The file " + fileName + " is not a Tonalith model weights file.");
    in.take(4, "the magic");
    const uint32_t version = in.u32("format version");
    if (version != weightsFormatVersion)
        throw Error("The model file " + fileName + " has format version " + std::to_string(version) +
                    ", which this version of Tonalith cannot read.");
    const uint32_t count = in.u32("tensor count");
    TensorMap tensors;
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t nameLength = in.u32("tensor name length");
        if (nameLength == 0 || nameLength > maxTensorNameLength) in.fail("a tensor name has a bad length");
        std::string name(in.take(nameLength, "a tensor name"));
        if (tensors.count(name)) in.fail("the tensor " + name + " appears twice");
        const uint32_t rank = in.u32("tensor rank");
        if (rank > maxTensorRank) in.fail("the tensor " + name + " has too many dimensions");
        Tensor tensor;
        size_t elements = 1;
        for (uint32_t d = 0; d < rank; ++d) {
            const uint32_t dim = in.u32("tensor shape");
            if (dim == 0) in.fail("the tensor " + name + " has an empty dimension");
            // Checked before multiplying: the declared size must fit in the bytes that are left.
            if (elements > (in.left() / 4) / dim) in.fail("the tensor " + name + " declares more values than the file holds");
            elements *= dim;
            tensor.shape.push_back(dim);
        }
        if (elements > in.left() / 4) in.fail("the tensor " + name + " declares more values than the file holds");
        const auto raw = in.take(elements * 4, "the values of " + name);
        tensor.values.resize(elements);
        for (size_t i = 0; i < elements; ++i) tensor.values[i] = floatFromLittleEndian(raw.data() + 4 * i);
        tensors.emplace(std::move(name), std::move(tensor));
    }
    if (in.left() != 0) in.fail("it has bytes after its last tensor");
    return tensors;
}

TensorMap readWeightsFile(const std::filesystem::path& path) {
    return parseWeights(readText(path, maxWeightsFileBytes, "weights file"), path.filename().string());
}

std::string serializeWeights(const TensorMap& tensors) {
    std::string out(weightsMagic, 4);
    putU32(out, weightsFormatVersion);
    putU32(out, uint32_t(tensors.size()));
    for (const auto& [name, tensor] : tensors) {
        putU32(out, uint32_t(name.size()));
        out += name;
        putU32(out, uint32_t(tensor.shape.size()));
        for (size_t d : tensor.shape) putU32(out, uint32_t(d));
        for (float v : tensor.values) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            putU32(out, bits);
        }
    }
    return out;
}

ModelMetadata parseMetadata(std::string_view text, const std::string& fileName) {
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object())
        throw Error("The model metadata " + fileName + " is not a JSON object.");
    const auto& j = *parsed;
    ModelMetadata m;
    m.version = optionalText(j, "version", fileName);
    m.date = optionalText(j, "date", fileName);
    m.categoryOutput = optionalText(j, "categoryOutput", fileName);
    if (j.contains("categories")) {
        if (!j["categories"].is_array()) throw Error("The model metadata " + fileName + " has a bad categories list.");
        for (const auto& c : j["categories"]) {
            if (!c.is_string()) throw Error("The model metadata " + fileName + " has a bad categories list.");
            m.categories.push_back(c.get<std::string>());
        }
        if (!m.categories.empty() && m.categoryOutput.empty())
            throw Error("The model metadata " + fileName + " lists categories but names no output for them.");
    }
    if (!j.contains("input") || !j["input"].is_object() || !j["input"].contains("name") ||
        !j["input"]["name"].is_string() || j["input"]["name"].get<std::string>().empty() ||
        !j["input"].contains("shape"))
        throw Error("The model metadata " + fileName + " does not describe the model's input.");
    m.input.name = j["input"]["name"].get<std::string>();
    m.input.shape = shapeFrom(j["input"]["shape"], fileName, "input shape");
    if (m.input.shape.empty()) throw Error("The model metadata " + fileName + " has a bad input shape.");
    if (!j.contains("layers") || !j["layers"].is_array())
        throw Error("The model metadata " + fileName + " has no list of layers.");
    for (const auto& layer : j["layers"])
        if (!layer.is_object() || !layer.contains("op") || !layer["op"].is_string())
            throw Error("The model metadata " + fileName + " has a layer without an operation.");
    m.layers = j["layers"];
    return m;
}

ModelMetadata readMetadataFile(const std::filesystem::path& path) {
    return parseMetadata(readText(path, 16ull << 20, "metadata file"), path.filename().string());
}

nlohmann::json metadataJson(const ModelMetadata& m) {
    nlohmann::json j;
    j["version"] = m.version;
    j["date"] = m.date;
    j["categories"] = m.categories;
    if (!m.categoryOutput.empty()) j["categoryOutput"] = m.categoryOutput;
    j["input"] = {{"name", m.input.name}, {"shape", m.input.shape}};
    j["layers"] = m.layers;
    return j;
}

}  // namespace tl::ml
