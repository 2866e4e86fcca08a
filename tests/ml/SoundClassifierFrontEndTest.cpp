#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "ml/LogMelSpectrogram.h"
#include "ml/Model.h"
#include "ml/TCSoundClassifierPreprocessing.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

using namespace tl::ml;

namespace {

FeatureDescription array(const std::string& name, MultiArrayDataType type, std::vector<size_t> shape) {
    return {name, FeatureType::multiArray, {type, std::move(shape)}};
}

ModelDescription frontEndDescription() {
    return {{array("audio", MultiArrayDataType::float32, {15600})},
            {array("melSpectrogram", MultiArrayDataType::float64, {1, 96, 64})}};
}

std::unique_ptr<TCSoundClassifierPreprocessing> frontEnd() {
    return TCSoundClassifierPreprocessing::make(frontEndDescription(), {});
}

FeatureProvider window(const std::function<float(size_t)>& sample, size_t count = 15600,
                       MultiArrayDataType type = MultiArrayDataType::float32) {
    auto a = MultiArray::make({count}, type);
    for (size_t i = 0; i < count; ++i) {
        if (type == MultiArrayDataType::float32) a->floats()[i] = sample(i);
        else a->doubles()[i] = sample(i);
    }
    FeatureProvider p;
    p.set("audio", FeatureValue(std::move(*a)));
    return p;
}

// A full-scale 1 kHz sine at 16 kHz, 16 samples a period, made from the phase index so that every
// frame (hop 160 = 10 periods) holds exactly the same values.
float sine1k(size_t i) { return float(std::sin(2 * M_PI * double(i % 16) / 16.0)); }

std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const ModelError& e) {
        EXPECT_EQ(e.code(), 0);
        return e.what();
    }
    return "no refusal";
}

}  // namespace

TEST(SoundClassifierFrontEnd, WindowIsPeriodicHannOfFourHundredSamples) {
    TCSoundClassifierPowerSpectrum spectrum(512, 400);
    const auto& w = spectrum.hammingWindow();
    ASSERT_EQ(w.size(), 400u);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[200], 1.0f);
    EXPECT_NEAR(w[100], 0.5f, 1e-7);
    EXPECT_NEAR(w[399], 0.5 - 0.5 * std::cos(2 * M_PI * 399 / 400), 1e-7);  // periodic: not 0 at the end
    float samples[400];
    std::fill(std::begin(samples), std::end(samples), 2.0f);
    spectrum.applyHammingWindow(samples, 400);
    EXPECT_EQ(samples[0], 0.0f);
    EXPECT_EQ(samples[200], 2.0f);
}

TEST(SoundClassifierFrontEnd, SpectrumGivesPlainMagnitudesWithTheNyquistFoldedIntoBinZero) {
    TCSoundClassifierPowerSpectrum spectrum(512, 400);
    std::vector<float> frame(400);
    for (size_t i = 0; i < 400; ++i) frame[i] = sine1k(i);
    spectrum.applyHammingWindow(frame.data(), 400);
    spectrum.calculatePowerSpectrum(frame.data(), 400);
    const auto& s = spectrum.powerSpectrum();
    ASSERT_EQ(s.size(), 257u);
    // |X[32]| of a Hann-windowed unit sine is half the window's sum (200).
    EXPECT_NEAR(s[32], 100.0f, 1e-3);
    EXPECT_NEAR(s[31], 66.3353f, 1e-3);
    EXPECT_EQ(std::max_element(s.begin(), s.end()) - s.begin(), 32);
    EXPECT_EQ(s[256], 0.0f);

    // A constant 1 followed by alternating ±1 gives X[0] = 400 − 0 and X[256] = 0 + 400... checked
    // through bin 0 alone: sqrt(X0² + X256²) for 256 ones and 256 zeros: X0 = 256, X256 = 0.
    std::vector<float> ones(512, 0.0f);
    std::fill(ones.begin(), ones.begin() + 256, 1.0f);
    spectrum.calculatePowerSpectrum(ones.data(), 512);
    EXPECT_NEAR(spectrum.powerSpectrum()[0], 256.0f, 1e-3);
    std::vector<float> alternating(512);
    for (size_t i = 0; i < 512; ++i) alternating[i] = i % 2 ? -1.0f : 1.0f;  // all Nyquist: X256 = 512
    spectrum.calculatePowerSpectrum(alternating.data(), 512);
    EXPECT_NEAR(spectrum.powerSpectrum()[0], 512.0f, 1e-3);
    EXPECT_EQ(spectrum.powerSpectrum()[256], 0.0f);
}

TEST(SoundClassifierFrontEnd, MelFiltersMatchHandComputedTriangles) {
    TCSoundClassifierMelFrequencyFilterBank bank(125, 7500, 16000, 64, 256);
    // mel(f) = 1127 ln(1 + f/700); edges from mel(125) = 185.17 to mel(7500) = 2773.4 in 65 steps.
    // Band 0 holds only bin 5 (156.25 Hz): falling side (264.99 − 227.07) / 39.82.
    EXPECT_NEAR(bank.filter(0)[5], 0.947690, 1e-4);
    EXPECT_EQ(bank.filterRange(0), (std::pair<size_t, size_t>{5, 6}));
    // 1000 Hz (bin 32) lies between the centres of bands 19 and 20.
    EXPECT_NEAR(bank.filter(19)[32], 0.536301, 1e-4);
    EXPECT_NEAR(bank.filter(20)[32], 0.463699, 1e-4);
    EXPECT_NEAR(bank.filter(63)[239], 0.108071, 1e-4);
    EXPECT_EQ(bank.filterRange(63), (std::pair<size_t, size_t>{223, 240}));
    for (size_t b = 0; b < 64; ++b) {
        EXPECT_EQ(bank.filter(b)[0], 0.0f);
        // The sparse range holds every non-zero weight.
        const auto [first, end] = bank.filterRange(b);
        for (size_t i = 0; i < 257; ++i)
            if (i < first || i >= end) EXPECT_EQ(bank.filter(b)[i], 0.0f) << b << " " << i;
    }
}

TEST(SoundClassifierFrontEnd, SilenceGivesLogOfTheFloorEverywhere) {
    const auto result = frontEnd()->prediction(window([](size_t) { return 0.0f; }));
    const MultiArray* out = result.featureValue("melSpectrogram")->multiArrayValue();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->shape(), (std::vector<size_t>{1, 96, 64}));
    EXPECT_EQ(out->dataType(), MultiArrayDataType::float64);
    for (size_t i = 0; i < out->count(); ++i) ASSERT_NEAR(out->doubles()[i], std::log(0.01), 1e-6) << i;
}

TEST(SoundClassifierFrontEnd, SineConcentratesInTheBandsAroundItsFrequencyInEveryFrame) {
    const auto result = frontEnd()->prediction(window(sine1k));
    const double* out = result.featureValue("melSpectrogram")->multiArrayValue()->doubles();
    // Reference values worked out separately in double precision from the same definition.
    const struct { size_t band; double value; } expected[] = {
        {0, -4.483133}, {18, 2.693003}, {19, 4.811118}, {20, 4.775044}, {21, 2.262215}, {63, -4.601163}};
    for (size_t k = 0; k < 96; ++k) {
        const double* row = out + k * 64;
        EXPECT_EQ(std::max_element(row, row + 64) - row, 19) << "frame " << k;
        for (const auto& e : expected) EXPECT_NEAR(row[e.band], e.value, 1e-3) << "frame " << k << " band " << e.band;
        if (k) EXPECT_TRUE(std::equal(row, row + 64, out)) << "frame " << k << " differs from frame 0";
    }
}

TEST(SoundClassifierFrontEnd, RefusesDescriptionsItCannotServe) {
    using T = MultiArrayDataType;
    const FeatureDescription text{"name", FeatureType::string, {}};
    const struct { const char* name; ModelDescription description; const char* message; } cases[] = {
        {"two inputs, before their types",
         {{text, FeatureDescription{"other", FeatureType::string, {}}}, {array("o", T::float64, {1, 96, 64})}},
         "Model must have only one input"},
        {"input not an array", {{text}, {array("o", T::float64, {1, 96, 64})}}, "Input must an MLMultiArray"},
        {"input of doubles", {{array("a", T::float64, {15600})}, {array("o", T::float64, {1, 96, 64})}},
         "Input array must have type float"},
        {"no output", {{array("a", T::float32, {15600})}, {}}, "Model must have only one output"},
        {"output not an array", {{array("a", T::float32, {15600})}, {text}}, "Output must an MLMultiArray"},
        {"output of floats", {{array("a", T::float32, {15600})}, {array("o", T::float32, {1, 96, 64})}},
         "Output array must have type double"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { TCSoundClassifierPreprocessing::make(c.description, {}); }), c.message);
    }
}

TEST(SoundClassifierFrontEnd, RefusesInputsOfTheWrongKindShapeOrType) {
    auto layer = frontEnd();
    EXPECT_EQ(layer->inputFeatureName(), "audio");
    EXPECT_EQ(layer->outputFeatureName(), "melSpectrogram");
    auto zero = [](size_t) { return 0.0f; };
    FeatureProvider textInput;
    textInput.set("audio", FeatureValue(std::string("noise")));
    const struct { const char* name; FeatureProvider features; const char* message; } cases[] = {
        {"missing", FeatureProvider{}, "Input value not found"},
        {"not an array", textInput, "Input must be an MLMultiArray"},
        {"doubles", window(zero, 15600, MultiArrayDataType::float64), "Input array must be of type float32"},
        {"one sample too many", window(zero, 15601), "Input array not of correct shape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { layer->prediction(c.features); }), c.message);
    }
}

namespace {

// A model that is the front end followed by a mean over everything, so its one output value
// follows the input's loudness.
nlohmann::json frontEndModel(nlohmann::json inputs) {
    return {{"input", {{"name", "audio"}, {"shape", {15600}}}},
            {"layers",
             {{{"op", "custom"},
               {"className", "TCSoundClassifierPreprocessing"},
               {"inputs", inputs},
               {"outputs", {{{"name", "melSpectrogram"}, {"type", "double"}, {"shape", {1, 96, 64}}}}}},
              {{"op", "output"}, {"name", "mel"}},
              {{"op", "globalAveragePool"}},
              {{"op", "output"}, {"name", "level"}}}}};
}

std::shared_ptr<const Model> loadModel(const tl::test::TempFolder& folder, const nlohmann::json& meta) {
    tl::test::writeText(folder / "weights.bin", serializeWeights({}));
    tl::test::writeText(folder / "metadata.json", tl::writeJson(meta));
    return Model::loadCompiled(folder.path());
}

}  // namespace

TEST(SoundClassifierFrontEnd, RunsAsTheModelsFirstLayerOnManyThreadsAtOnce) {
    tl::test::TempFolder folder;
    auto model = loadModel(folder, frontEndModel({{{"name", "audio"}, {"type", "float32"}, {"shape", {15600}}}}));
    EXPECT_EQ(model->outputShape("mel"), (std::vector<size_t>{1, 96, 64}));

    std::vector<float> silent(15600, 0.0f), loud(15600);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = sine1k(i);
    const float silentLevel = model->predict("audio", silent).at("level").values[0];
    const float loudLevel = model->predict("audio", loud).at("level").values[0];
    EXPECT_NEAR(silentLevel, std::log(0.01), 1e-3);  // a float mean of 6,144 values
    EXPECT_GT(loudLevel, silentLevel);

    // Each prediction has its own working buffers: concurrent ones give the single-thread answers.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const bool isLoud = (t + i) % 2;
                const float level = model->predict("audio", isLoud ? loud : silent).at("level").values[0];
                if (level != (isLoud ? loudLevel : silentLevel)) ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SoundClassifierFrontEnd, ItsDescriptionRefusalIsTheModelsLoadError) {
    tl::test::TempFolder folder;
    const nlohmann::json twoInputs = {{{"name", "audio"}, {"type", "float32"}, {"shape", {15600}}},
                                      {{"name", "gain"}, {"type", "double"}}};
    try {
        loadModel(folder, frontEndModel(twoInputs));
        FAIL() << "loaded";
    } catch (const tl::Error& e) {
        EXPECT_STREQ(e.what(), "Model must have only one input");
    }
    auto unknown = frontEndModel({{{"name", "audio"}, {"type", "float32"}, {"shape", {15600}}}});
    unknown["layers"][0]["className"] = "NoSuchLayer";
    EXPECT_THROW(loadModel(folder, unknown), tl::Error);
}

TEST(LogMelSpectrogram, FramesBandsAndFloorOfTheListeningFrontEnd) {
    LogMelSpectrogram mel({48000, 1024, 1024, 4800, 64, 50, 14000});
    EXPECT_EQ(mel.frameCount(480000), 100u);
    EXPECT_EQ(mel.frameCount(1023), 0u);
    EXPECT_EQ(mel.frameCount(1024 + 4799), 1u);
    std::vector<float> out(64 * 100);
    std::vector<float> silence(480000, 0.0f);
    mel.compute(silence.data(), silence.size(), out.data());
    for (float v : out) ASSERT_NEAR(v, std::log(0.01), 1e-6);

    // A unit sine exactly on bin 32 (1500 Hz): plain magnitude N/4 · window mean... its energy
    // goes to the bands whose triangles cover 1500 Hz, the same in every frame.
    std::vector<float> sine(48000);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = float(std::sin(2 * M_PI * double(i % 32) / 32.0));
    const size_t frames = mel.frameCount(sine.size());
    std::vector<float> rows(frames * 64);
    mel.compute(sine.data(), sine.size(), rows.data());
    // Band b's triangle covers 1500 Hz where its filter weight at bin 32 is positive; the band with
    // the largest weight there is the loudest.
    size_t best = 0;
    for (size_t b = 1; b < 64; ++b)
        if (mel.filter(b)[32] > mel.filter(best)[32]) best = b;
    ASSERT_GT(mel.filter(best)[32], 0.0f);
    for (size_t f = 0; f < frames; ++f)
        EXPECT_EQ(std::max_element(rows.begin() + f * 64, rows.begin() + f * 64 + 64) - (rows.begin() + f * 64), long(best));
    // Hann-windowed unit sine on a bin: |X[32]| = 1024 / 4 = 256, plus the two side bins at 128.
    const float expected = std::log(256.0f * mel.filter(best)[32] + 128.0f * (mel.filter(best)[31] + mel.filter(best)[33]) + 0.01f);
    EXPECT_NEAR(rows[best], expected, 1e-3);
}

TEST(LogMelSpectrogram, IsAModelLayerGivingOneFramePerHop) {
    tl::test::TempFolder folder;
    const nlohmann::json meta = {
        {"input", {{"name", "audio"}, {"shape", {1, 480000}}}},
        {"layers",
         {{{"op", "logMelSpectrogram"}, {"sampleRate", 48000}, {"windowLength", 1024}, {"fftLength", 1024},
           {"hopLength", 4800}, {"bands", 64}, {"minFrequency", 50}, {"maxFrequency", 14000}},
          {{"op", "output"}, {"name", "mel"}}}}};
    auto model = loadModel(folder, meta);
    EXPECT_EQ(model->outputShape("mel"), (std::vector<size_t>{1, 100, 64}));
    std::vector<float> silence(480000, 0.0f);
    EXPECT_NEAR(model->predict("audio", silence).at("mel").values[6399], std::log(0.01), 1e-6);
}
