// Classification throughput: a folder of one-second 44.1 kHz stereo sounds (tones, noise bursts,
// clicks) classified through the classification driver with the shipped category model, pitch
// guessing on as it is by default. Prints files per second for the whole batch (all workers) and
// the time one file takes on one worker. Without the shipped model (resources/models/
// Tonalith.mlmodelc) a generated model of the training script's shape stands in: the front end,
// four convolution blocks (1 -> 16 -> 32 -> 64 -> 128, batch norm, 2x2 max pooling after the first
// three), global average pooling and a dense head.
// Build with -DTONALITH_BENCH=ON and run tl_bench_library_ClassifierBench [files].
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/AudioFileWriter.h"
#include "library/AudioIngestor.h"
#include "library/AudioMLItem.h"
#include "ml/ModelFile.h"
#include "platform/FileIO.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"
#include "platform/Resources.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRate = 44100;

void writeSounds(const fs::path& folder, int count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    tl::AudioBuffer buffer(tl::AudioFormat{kRate, 2}, uint32_t(kRate));
    for (int n = 0; n < count; ++n) {
        const double frequency = 55 * std::pow(2.0, (n % 60) / 12.0);
        for (uint32_t i = 0; i < buffer.frameCapacity(); ++i) {
            const double t = i / kRate;
            float v = 0;
            switch (n % 3) {
            case 0: v = 0.5f * float(std::sin(2 * std::numbers::pi * frequency * t)) * float(std::exp(-2 * t)); break;
            case 1: v = 0.3f * noise(random) * float(std::exp(-8 * t)); break;
            default: v = (i % uint32_t(kRate / 4) < 40) ? 0.8f * noise(random) : 0.0f; break;
            }
            buffer.channel(0)[i] = v;
            buffer.channel(1)[i] = v;
        }
        buffer.setFrameLength(buffer.frameCapacity());
        tl::AudioFileWriter writer(folder / ("sound" + std::to_string(n) + ".wav"),
                                   {{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", kRate}, {"AVNumberOfChannelsKey", 2},
                                    {"AVLinearPCMBitDepthKey", 16}, {"AVLinearPCMIsFloatKey", false}});
        writer.write(buffer);
        writer.finish();
    }
}

// A stand-in with the shipped model's shape and random weights.
void writeStandInModel(const fs::path& resources) {
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0, 0.1f);
    tl::ml::TensorMap weights;
    auto tensor = [&](const std::string& name, std::vector<size_t> shape) {
        size_t n = 1;
        for (size_t d : shape) n *= d;
        tl::ml::Tensor t{shape, std::vector<float>(n)};
        for (auto& v : t.values) v = normal(random);
        weights[name] = std::move(t);
    };
    const std::vector<std::string> categories = {"Drums: Kick", "Drums: Snare", "Drums: Hat", "Bass", "Keys", "Pad",
                                                 "Lead", "Vocal", "FX: Noise", "FX: Impact", "Strings", "Brass"};
    nlohmann::json layers = nlohmann::json::array();
    layers.push_back({{"op", "custom"},
                      {"className", "TCSoundClassifierPreprocessing"},
                      {"inputs", {{{"name", "audio"}, {"type", "float32"}, {"shape", {15600}}}}},
                      {"outputs", {{{"name", "melSpectrogram"}, {"type", "double"}, {"shape", {1, 96, 64}}}}}});
    // The training script's category network: (out channels, kernel, stride, padding, pool after).
    struct Block { size_t out, kernel, stride, padding; bool pool; };
    const Block blocks[] = {{16, 5, 2, 2, true}, {32, 3, 1, 1, true}, {64, 3, 1, 1, true}, {128, 3, 1, 1, false}};
    auto norm = [&](const std::string& name, size_t channels) {
        tensor(name + ".mean", {channels});
        tensor(name + ".variance", {channels});
        for (auto& v : weights[name + ".variance"].values) v = 1 + std::abs(v);
        layers.push_back({{"op", "batchNorm"}, {"mean", name + ".mean"}, {"variance", name + ".variance"}});
    };
    norm("input.norm", 1);
    size_t in = 1;
    for (const Block& b : blocks) {
        const std::string name = "conv" + std::to_string(b.out);
        tensor(name + ".weight", {b.out, in, b.kernel, b.kernel});
        tensor(name + ".bias", {b.out});
        layers.push_back({{"op", "conv2d"}, {"weight", name + ".weight"}, {"bias", name + ".bias"},
                          {"stride", b.stride}, {"padding", b.padding}});
        norm(name + ".norm", b.out);
        layers.push_back({{"op", "relu"}});
        if (b.pool) layers.push_back({{"op", "maxPool2d"}, {"size", 2}});
        in = b.out;
    }
    tensor("head.weight", {categories.size(), in});
    tensor("head.bias", {categories.size()});
    layers.push_back({{"op", "globalAveragePool"}});
    layers.push_back({{"op", "dense"}, {"weight", "head.weight"}, {"bias", "head.bias"}});
    layers.push_back({{"op", "softmax"}});
    layers.push_back({{"op", "output"}, {"name", "categoryProbability"}});
    const fs::path folder = resources / "Tonalith.mlmodelc";
    fs::create_directories(folder);
    tl::writeFileAtomically(folder / "weights.bin", tl::ml::serializeWeights(weights));
    const nlohmann::json meta = {{"version", "stand-in"},
                                 {"categories", categories},
                                 {"categoryOutput", "categoryProbability"},
                                 {"input", {{"name", "audio"}, {"shape", {15600}}}},
                                 {"layers", layers}};
    tl::writeFileAtomically(folder / "metadata.json", tl::writeJson(meta));
}

struct Counter : tl::AudioIngestorDelegate {
    size_t items = 0;
    bool complete = false;
    void audioIngestorDidStart(tl::AudioIngestor&) override {}
    void audioIngestor(tl::AudioIngestor&, std::shared_ptr<tl::AudioMLItem>) override { ++items; }
    void audioIngestorDidComplete(tl::AudioIngestor&) override { complete = true; }
};

// Seconds to classify the folder through a fresh driver.
double classifyFolder(const fs::path& folder, size_t expected, size_t& got) {
    auto ingestor = tl::AudioIngestor::make();
    auto counter = std::make_shared<Counter>();
    ingestor->setDelegate(counter);
    const auto start = Clock::now();
    ingestor->scanFolderWithFolder(folder);
    tl::runMainQueueUntil([&] { return counter->complete && counter->items >= expected; }, std::chrono::minutes(10));
    got = counter->items;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    const fs::path work = fs::temp_directory_path() / ("tonalith-classifier-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "sounds");
    // A settings store of the bench's own: the user's settings are neither read nor changed.
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);

    std::string modelName = "shipped model";
    if (!tl::resourceURL("Tonalith", "mlmodelc")) {
        writeStandInModel(work / "resources");
        tl::setResourcesFolderForTesting(work / "resources");
        modelName = "stand-in model";
    }
    std::printf("writing %d one-second 44.1 kHz stereo files...\n", files);
    writeSounds(work / "sounds", files);

    size_t got = 0;
    // The first pass loads the model and warms the caches; the second is measured.
    classifyFolder(work / "sounds", size_t(files), got);
    const double seconds = classifyFolder(work / "sounds", size_t(files), got);
    std::printf("%s, %u hardware threads: %zu files in %.3f s = %.1f files/s\n", modelName.c_str(),
                std::thread::hardware_concurrency(), got, seconds, double(got) / seconds);

    tl::AudioIngestor::setWorkerCountForTesting(1);
    const double single = classifyFolder(work / "sounds", size_t(files), got);
    std::printf("one worker: %.2f ms per file (%.1f files/s)\n", 1000 * single / double(got), double(got) / single);

    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
