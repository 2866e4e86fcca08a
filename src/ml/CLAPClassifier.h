#pragma once
// The program's second pair of ears: a CLAP audio model that hears ten seconds of a sound file and
// gives a probability for each of its sound categories, and, through the same model or an optional
// "senses" model, a sound embedding and a taste vector. The shared instance finds and loads its
// models once per process, on its own serial queue; predictions run on the calling thread, any
// number at once. Nothing here fails: a missing model, unreadable audio or a failed prediction
// gives an absent result, and callers fall back to the category model.
//
// Model files read here are data only: plain weights and a metadata sidecar checked by the
// inference layer's loader (see ModelFile.h and ModelCache.h); nothing in them is executed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class AudioFile;
class Queue;
namespace ml {
class Model;
}

class CLAPClassifier {
public:
    // The prepared input: ten seconds of mono audio at 48 kHz, given to the models as "audio"
    // of shape [1, 480000].
    static constexpr double modelSampleRate = 48000;
    static constexpr size_t modelInputLength = 480000;

    // The one instance, made on first use (any thread) and kept for the life of the process.
    static CLAPClassifier& shared();
    // An instance of its own over another Models folder, with a queue of its own. For tests.
    static std::unique_ptr<CLAPClassifier> makeForTesting(std::filesystem::path modelsFolder);

    // Where the user's models, the compile cache and the sound index live: the program's
    // application support folder + "Models".
    static std::filesystem::path modelsFolder();

    ~CLAPClassifier();
    CLAPClassifier(const CLAPClassifier&) = delete;
    CLAPClassifier& operator=(const CLAPClassifier&) = delete;

    // Public operations: any thread but the classifier's own queue; each waits while a load runs.

    // True when the ears model is loaded.
    bool isAvailable();
    // The loaded ears model's version text; "" when none was loaded.
    std::string modelID();
    // Category name -> probability (the ears model's logits through a softmax). A name listed
    // twice keeps the probability of its later position.
    std::optional<std::map<std::string, double>> probabilities(const std::filesystem::path& file);
    // The "embedding" output of the senses model (else the ears model), unchanged.
    std::optional<std::vector<float>> embedding(const std::filesystem::path& file);
    // Unit-length square roots of the senses model's category probabilities: the dot product of
    // two taste vectors is the Bhattacharyya coefficient of their category distributions.
    std::optional<std::vector<float>> tasteVector(const std::filesystem::path& file);

    // The stretch of a file the models hear, in the file's own frames.
    struct AnalysisWindow {
        int64_t start = 0;
        uint32_t count = 0;
        bool operator==(const AnalysisWindow&) const = default;
    };
    // The loudest 10.5 s within the first twenty minutes (by half-second blocks), or the start of
    // a file of 11.5 s or less. Never fails; read problems shorten the scan.
    static AnalysisWindow loudestWindow(AudioFile& file);
    // The model input for a file: its analysis window mixed to mono, mapped to 48 kHz by nearest
    // sample and fitted to 480,000 samples (cut, or looped and padded with silence). Throws the
    // reader's tl::Error, or MCPToolError "buffer alloc failed" / "empty audio".
    static std::vector<float> audioInput(const std::filesystem::path& file);

private:
    CLAPClassifier(std::filesystem::path modelsFolder, std::unique_ptr<Queue> ownQueue);

    // On the queue.
    void loadIfNeeded();
    std::shared_ptr<const ml::Model> senseModel();
    std::shared_ptr<const ml::Model> earsModel();

    std::optional<std::vector<float>> senseOutput(const std::filesystem::path& file, const std::string& output);
    std::optional<std::vector<double>> tasteProbabilities(const std::filesystem::path& file);
    static std::string modelVersion(const ml::Model& model);

    std::filesystem::path modelsFolder_;
    std::unique_ptr<Queue> ownQueue_;
    Queue& queue_;

    // Written only on the queue, once; read on the queue.
    std::shared_ptr<const ml::Model> model_;
    std::vector<std::string> categories_;
    bool loadAttempted_ = false;
    std::string loadedID_;
    std::shared_ptr<const ml::Model> sensesModel_;
    bool sensesAttempted_ = false;
};

}  // namespace tl
