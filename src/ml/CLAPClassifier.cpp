#include "ml/CLAPClassifier.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "ml/Model.h"
#include "ml/ModelCache.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"
#include "platform/Queue.h"
#include "platform/Resources.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEarsName = "TonalithCLAP";
constexpr const char* kSensesName = "TonalithCLAP_senses";
constexpr const char* kCategoriesName = "TonalithCLAP_categories";
constexpr const char* kInputName = "audio";

bool itemExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A categories file: one JSON array of strings. Anything else counts as no categories.
std::optional<std::vector<std::string>> readCategories(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    auto bytes = readWholeFile(*path, 64ull << 20);
    if (!bytes) return std::nullopt;
    auto json = parseJson(*bytes);
    if (!json || !json->is_array()) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(json->size());
    for (const auto& element : *json) {
        if (!element.is_string()) return std::nullopt;
        names.push_back(element.get<std::string>());
    }
    return names;
}

}  // namespace

CLAPClassifier& CLAPClassifier::shared() {
    // Never destroyed: predictions may still run on other threads while the process exits.
    static CLAPClassifier* instance = new CLAPClassifier(modelsFolder(), nullptr);
    return *instance;
}

std::unique_ptr<CLAPClassifier> CLAPClassifier::makeForTesting(fs::path modelsFolder) {
    return std::unique_ptr<CLAPClassifier>(
        new CLAPClassifier(std::move(modelsFolder), std::make_unique<Queue>("clap-classifier")));
}

fs::path CLAPClassifier::modelsFolder() {
    // The application support folder already carries the program's identity (its Linux
    // counterpart of Application Support/<bundle identifier>).
    return folders::applicationSupport() / "Models";
}

CLAPClassifier::CLAPClassifier(fs::path modelsFolder, std::unique_ptr<Queue> ownQueue)
    : modelsFolder_(std::move(modelsFolder)),
      ownQueue_(std::move(ownQueue)),
      queue_(ownQueue_ ? *ownQueue_ : Queue::named("clap-classifier")) {}

CLAPClassifier::~CLAPClassifier() = default;

std::string CLAPClassifier::modelVersion(const ml::Model& model) { return model.versionText(); }

void CLAPClassifier::loadIfNeeded() {
    if (loadAttempted_) return;
    loadAttempted_ = true;

    const fs::path overridePackage = modelsFolder_ / (std::string(kEarsName) + ".mlpackage");
    const fs::path overrideCategories = modelsFolder_ / (std::string(kCategoriesName) + ".json");
    const auto bundleCategories = resourceURL(kCategoriesName, "json");
    const auto bundleCompiled = resourceURL(kEarsName, "mlmodelc");
    const auto bundlePackage = resourceURL(kEarsName, "mlpackage");

    fs::path package;
    std::optional<fs::path> categoriesFile;
    bool isOverride = false;
    if (itemExists(overridePackage)) {
        package = overridePackage;
        categoriesFile = fileExists(overrideCategories) ? std::optional(overrideCategories) : bundleCategories;
        isOverride = true;
    } else {
        if (bundleCompiled && bundleCategories) {
            if (auto names = readCategories(bundleCategories)) {
                try {
                    model_ = ml::Model::loadCompiled(*bundleCompiled, ml::ModelConfiguration{ml::ComputeUnits::cpuOnly});
                } catch (const std::exception& e) {
                    log("CLAP", std::string("bundled model failed to load: ") + e.what());
                    return;
                }
                categories_ = std::move(*names);
                loadedID_ = modelVersion(*model_);
                log("CLAP", "ears loaded: " + std::to_string(categories_.size()) +
                                " categories (bundled, precompiled), model " + loadedID_);
                return;
            }
        }
        if (!bundlePackage) {
            log("CLAP",
                "no encoder found — not bundled and not in App Support. Classification falls back to VGGish; "
                "search-by-ear and describe-a-sound are unavailable.");
            return;
        }
        package = *bundlePackage;
        categoriesFile = bundleCategories;
    }

    auto names = readCategories(categoriesFile);
    if (!names) {
        log("CLAP", "encoder present but categories missing — cannot label its output");
        return;
    }
    std::shared_ptr<const ml::Model> loaded;
    try {
        loaded = ml::compileAndCacheModel(package, kEarsName, modelsFolder_);
    } catch (const std::exception& e) {
        log("CLAP", std::string("load failed: ") + e.what());
        return;
    }
    model_ = std::move(loaded);
    categories_ = std::move(*names);
    loadedID_ = modelVersion(*model_);
    log("CLAP", "ears loaded: " + std::to_string(categories_.size()) + " categories (" +
                    (isOverride ? "App Support override" : "bundled") + "), model " + loadedID_);
}

std::shared_ptr<const ml::Model> CLAPClassifier::earsModel() {
    return queue_.syncResult([this] {
        loadIfNeeded();
        return model_;
    });
}

std::shared_ptr<const ml::Model> CLAPClassifier::senseModel() {
    loadIfNeeded();
    if (!sensesAttempted_) {
        sensesAttempted_ = true;
        const fs::path package = modelsFolder_ / (std::string(kSensesName) + ".mlpackage");
        if (itemExists(package)) {
            try {
                sensesModel_ = ml::compileAndCacheModel(package, kSensesName, modelsFolder_);
                log("CLAP", "taste-space tools hear with their own model " + modelVersion(*sensesModel_));
            } catch (const std::exception& e) {
                log("CLAP", std::string("senses model failed to load, the tools use the ears: ") + e.what());
            }
        }
    }
    return sensesModel_ ? sensesModel_ : model_;
}

bool CLAPClassifier::isAvailable() { return earsModel() != nullptr; }

std::string CLAPClassifier::modelID() {
    return queue_.syncResult([this] {
        loadIfNeeded();
        return loadedID_;
    });
}

namespace {

// One named output of a model run on a file's prepared input; absent on any failure.
std::optional<std::vector<float>> predictOutput(const ml::Model& model, const fs::path& file,
                                                const std::string& output) {
    try {
        const std::vector<float> input = CLAPClassifier::audioInput(file);
        auto outputs = model.predict(kInputName, input);
        auto it = outputs.find(output);
        if (it == outputs.end()) return std::nullopt;
        return std::move(it->second.values);
    } catch (const std::exception&) {
        // Unreadable audio or a failed prediction is an absent answer, by design without a word.
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::map<std::string, double>> CLAPClassifier::probabilities(const fs::path& file) {
    const auto model = earsModel();
    if (!model) return std::nullopt;
    auto logits = predictOutput(*model, file, "logits");
    if (!logits) return std::nullopt;
    // categories_ was written once, on the queue, before earsModel() returned; it never changes.
    const size_t n = std::min(logits->size(), categories_.size());
    std::map<std::string, double> result;
    if (n == 0) return result;
    double largest = (*logits)[0];
    for (size_t i = 1; i < n; ++i) largest = std::max(largest, double((*logits)[i]));
    std::vector<double> e(n);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        e[i] = std::exp(double((*logits)[i]) - largest);
        sum += e[i];
    }
    // Later positions overwrite earlier ones, so a repeated name keeps its later probability.
    for (size_t i = 0; i < n; ++i) result[categories_[i]] = e[i] / sum;
    return result;
}

std::optional<std::vector<float>> CLAPClassifier::senseOutput(const fs::path& file, const std::string& output) {
    const auto model = queue_.syncResult([this] { return senseModel(); });
    if (!model) return std::nullopt;
    return predictOutput(*model, file, output);
}

std::optional<std::vector<float>> CLAPClassifier::embedding(const fs::path& file) {
    return senseOutput(file, "embedding");
}

std::optional<std::vector<double>> CLAPClassifier::tasteProbabilities(const fs::path& file) {
    auto logits = senseOutput(file, "logits");
    if (!logits) return std::nullopt;
    std::vector<double> p(logits->size());
    if (p.empty()) return p;
    const float largest = *std::max_element(logits->begin(), logits->end());
    double sum = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const float difference = (*logits)[i] - largest;  // single precision, as the taste matrix was made
        p[i] = std::exp(double(difference));
        sum += p[i];
    }
    const double divisor = std::max(sum, 1e-12);
    for (double& value : p) value /= divisor;
    return p;
}

std::optional<std::vector<float>> CLAPClassifier::tasteVector(const fs::path& file) {
    auto p = tasteProbabilities(file);
    if (!p) return std::nullopt;
    std::vector<float> v(p->size());
    float q = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = std::sqrt(float((*p)[i]));
        q += v[i] * v[i];
    }
    const float n = std::sqrt(std::max(q, 1e-12f));
    for (float& value : v) value /= n;
    return v;
}

}  // namespace tl
