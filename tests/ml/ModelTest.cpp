#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "ModelTestSupport.h"
#include "support/TestSupport.h"
#include "ml/Model.h"
#include "platform/Error.h"
#include "platform/JsonWriter.h"

using namespace tl::ml;
using tl::ml::test::tinyMetadata;
using tl::ml::test::tinyWeights;

namespace {

void writeModel(const tl::test::TempFolder& folder, const std::string& weights, const nlohmann::json& meta) {
    tl::test::writeText(folder / "tiny.weights", weights);
    tl::test::writeText(folder / "tiny.json", tl::writeJson(meta));
}

std::string loadError(const tl::test::TempFolder& folder) {
    try {
        Model::load(folder / "tiny.weights", folder / "tiny.json");
    } catch (const tl::Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(Model, LoadsAHandMadeModelAndPredictsEveryOutput) {
    tl::test::TempFolder folder;
    writeModel(folder, serializeWeights(tinyWeights()), tinyMetadata());
    auto model = Model::load(folder / "tiny.weights", folder / "tiny.json");
    EXPECT_EQ(model->inputName(), "audio");
    EXPECT_EQ(model->inputCount(), 3u);
    EXPECT_EQ(model->categories(), (std::vector<std::string>{"Drums: Kick", "Pad"}));
    EXPECT_EQ(model->versionText(), "tiny 1");
    EXPECT_EQ(model->outputShape("logits"), std::vector<size_t>{2});

    const float input[] = {1, 2, 0.5f};
    auto out = model->predict("audio", input);
    // Dense: [1 + 0.5, 2 - 0.5] = [1.5, 1.5]; ReLU keeps both; softmax halves.
    EXPECT_EQ(out.at("embedding").values, (std::vector<float>{1.5f, 1.5f}));
    EXPECT_FLOAT_EQ(out.at("logits").values[0], 0.5f);
    const auto labelled = model->labelledCategories(out);
    ASSERT_EQ(labelled.size(), 2u);
    EXPECT_EQ(labelled[0].first, "Drums: Kick");
    EXPECT_EQ(labelled[1].first, "Pad");
    EXPECT_DOUBLE_EQ(labelled[1].second, 0.5);
    const float negative[] = {-3, 0, 4};  // dense [-2.5, -4] -> ReLU [0, 0]
    EXPECT_EQ(model->predict("audio", negative).at("embedding").values, (std::vector<float>{0, 0}));

    EXPECT_THROW(model->predict("audio", std::span<const float>(input, 2)), tl::Error);
    EXPECT_THROW(model->predict("sound", input), tl::Error);
}

TEST(Model, VersionTextFallsBackToTheDateThenUnversioned) {
    auto meta = tinyMetadata();
    meta["version"] = "";
    auto model = Model::make(tinyWeights(), parseMetadata(tl::writeJson(meta), "m"));
    EXPECT_EQ(model->versionText(), "2026-12-17");
    meta.erase("date");
    model = Model::make(tinyWeights(), parseMetadata(tl::writeJson(meta), "m"));
    EXPECT_EQ(model->versionText(), "unversioned");
}

TEST(Model, RefusesEveryDamagedOrInconsistentModelWithAReason) {
    const std::string good = serializeWeights(tinyWeights());
    auto withBytes = [&](std::function<void(std::string&)> change) {
        std::string b = good;
        change(b);
        return b;
    };
    auto withMeta = [&](std::function<void(nlohmann::json&)> change) {
        auto m = tinyMetadata();
        change(m);
        return m;
    };
    // The first tensor written is "fc.bias" (sorted): its rank field sits after magic, version,
    // count, name length and the 7-byte name, its first dimension right after that.
    const size_t rankAt = 12 + 4 + 7, dimAt = rankAt + 4;
    struct Case {
        const char* name;
        std::string weights;
        nlohmann::json meta;
        const char* expected;  // a piece of the error text
    };
    const Case cases[] = {
        {"bad magic", withBytes([](std::string& b) { b[0] = 'X'; }), tinyMetadata(), "not a Tonalith model weights file"},
        {"unknown format version", withBytes([](std::string& b) { b[4] = 9; }), tinyMetadata(), "format version 9"},
        {"truncated tensor", good.substr(0, good.size() - 3), tinyMetadata(), "the tensor fc.weight declares more values than the file holds"},
        {"trailing bytes", good + "xx", tinyMetadata(), "bytes after its last tensor"},
        {"oversized declared size", withBytes([&](std::string& b) { std::memset(&b[dimAt], 0xFF, 4); }),
         tinyMetadata(), "declares more values than the file holds"},
        {"dimensions whose product overflows",
         withBytes([&](std::string& b) {
             b[rankAt] = 8;
             for (int i = 0; i < 8; ++i) std::memset(&b[dimAt + 4 * i], 0xFF, 4);
         }),
         tinyMetadata(), "declares more values than the file holds"},
        {"too many tensors declared", withBytes([](std::string& b) { b[8] = 3; }), tinyMetadata(), "ends inside the tensor name length"},
        {"weight shape does not match the input", good,
         withMeta([](nlohmann::json& m) { m["input"]["shape"] = {4}; }), "has shape [2, 3] for values of shape [4]"},
        {"bias shape mismatch",
         serializeWeights([] { auto t = tinyWeights(); t["fc.bias"] = Tensor{{3}, {0, 0, 0}}; return t; }()),
         tinyMetadata(), "its bias has shape [3] where [2] is needed"},
        {"missing tensor", good, withMeta([](nlohmann::json& m) { m["layers"][0]["weight"] = "nope"; }), "no tensor nope"},
        {"wrong category count", good,
         withMeta([](nlohmann::json& m) { m["categories"] = {"Pad", "Keys: Piano", "Bass: Synthesizer"}; }),
         "lists 3 categories but its output logits has 2 values"},
        {"categories for a missing output", good, withMeta([](nlohmann::json& m) { m["categoryOutput"] = "probs"; }),
         "which the model does not have"},
        {"unknown operation", good, withMeta([](nlohmann::json& m) { m["layers"][1]["op"] = "system"; }),
         "\"system\" is unknown"},
        {"no input description", good, withMeta([](nlohmann::json& m) { m.erase("input"); }), "does not describe the model's input"},
        {"no output", good, withMeta([](nlohmann::json& m) {
             m["layers"] = nlohmann::json::array({m["layers"][0]});
             m["categories"] = nlohmann::json::array();
         }), "has no output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tl::test::TempFolder folder;
        writeModel(folder, c.weights, c.meta);
        EXPECT_NE(loadError(folder).find(c.expected), std::string::npos) << loadError(folder);
    }

    tl::test::TempFolder folder;
    tl::test::writeText(folder / "tiny.weights", good);
    EXPECT_NE(loadError(folder).find("tiny.json is missing"), std::string::npos) << loadError(folder);
    tl::test::writeText(folder / "tiny.json", "[1, 2");
    EXPECT_NE(loadError(folder).find("is not a JSON object"), std::string::npos) << loadError(folder);
}

TEST(Model, RunsAConvolutionalStackWithShapesWorkedOutAtLoad) {
    // [1, 6] -> conv1d (2 filters, k 3, pad 1) -> batchNorm -> maxPool1d 2 -> globalAveragePool
    // -> layerNorm -> reshape [1, 2] -> conv2d 1x1 -> output.
    TensorMap t;
    t["c.w"] = Tensor{{2, 1, 3}, {0, 1, 0, 1, 1, 1}};
    t["bn.mean"] = Tensor{{2}, {0, 0}};
    t["bn.var"] = Tensor{{2}, {1, 1}};
    t["ln.g"] = Tensor{{2}, {1, 1}};
    t["ln.b"] = Tensor{{2}, {0, 0}};
    t["k.w"] = Tensor{{1, 1, 1, 1}, {2}};
    nlohmann::json meta = {
        {"input", {{"name", "audio"}, {"shape", {1, 6}}}},
        {"layers",
         {{{"op", "conv1d"}, {"weight", "c.w"}, {"padding", 1}},
          {{"op", "batchNorm"}, {"mean", "bn.mean"}, {"variance", "bn.var"}, {"epsilon", 1e-12}},
          {{"op", "output"}, {"name", "features"}},
          {{"op", "maxPool1d"}, {"size", 2}},
          {{"op", "globalAveragePool"}},
          {{"op", "reshape"}, {"shape", {1, 1, 2}}},
          {{"op", "conv2d"}, {"weight", "k.w"}},
          {{"op", "output"}, {"name", "out"}}}},
    };
    auto model = Model::make(t, parseMetadata(tl::writeJson(meta), "m"));
    EXPECT_EQ(model->outputShape("features"), (std::vector<size_t>{2, 6}));
    EXPECT_EQ(model->outputShape("out"), (std::vector<size_t>{1, 1, 2}));
    const float x[] = {1, 2, 3, 4, 5, 6};
    auto out = model->predict("audio", x);
    // Filter 0 copies x, filter 1 sums neighbours: [3, 6, 9, 12, 15, 11].
    // Max pools: [2, 4, 6] and [6, 12, 15]; means 4 and 11; times 2.
    ASSERT_EQ(out.at("out").values.size(), 2u);
    EXPECT_NEAR(out.at("out").values[0], 8, 1e-4);
    EXPECT_NEAR(out.at("out").values[1], 22, 1e-4);
}

TEST(Model, ConcurrentPredictionsGiveIdenticalResults) {
    // A wider model so the threads overlap inside the kernels.
    TensorMap t;
    Tensor w{{64, 256}, std::vector<float>(64 * 256)};
    for (size_t i = 0; i < w.values.size(); ++i) w.values[i] = float((i * 37) % 101) / 101.0f - 0.5f;
    t["w"] = w;
    nlohmann::json meta = {
        {"input", {{"name", "audio"}, {"shape", {4, 256}}}},
        {"layers", {{{"op", "dense"}, {"weight", "w"}}, {{"op", "gelu"}}, {{"op", "softmax"}},
                    {{"op", "output"}, {"name", "logits"}}}},
    };
    auto model = Model::make(t, parseMetadata(tl::writeJson(meta), "m"));
    std::vector<std::vector<float>> inputs(4, std::vector<float>(1024));
    for (size_t k = 0; k < inputs.size(); ++k)
        for (size_t i = 0; i < 1024; ++i) inputs[k][i] = std::sin(float(i * (k + 1)) * 0.01f);
    std::vector<std::vector<float>> expected;
    for (const auto& in : inputs) expected.push_back(model->predict("audio", in).at("logits").values);

    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int th = 0; th < 8; ++th)
        threads.emplace_back([&, th] {
            for (int round = 0; round < 50; ++round) {
                const size_t k = size_t(th + round) % inputs.size();
                if (model->predict("audio", inputs[k]).at("logits").values != expected[k]) ++mismatches[th];
            }
        });
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
    EXPECT_NE(expected[0], expected[1]);
}
