#pragma once
// The sound index for search by ear: CLAP embeddings (and optionally taste vectors) of a large sound
// collection, built elsewhere and dropped into the Models folder as plain files, plus a small file
// of aesthetic anchors. Read once per process under one lock; then any thread searches it for the
// sounds nearest an embedding or a taste vector, scores an embedding on the anchors, or asks what
// to tell the user when the index is missing. Nothing here fails: problems show as empty results.
//
// Files (Models folder; rows = elements of "clap_paths.json"):
//   "corpus_embeddings_f32.bin"  rows x 512 float32, little-endian, row-major, no header
//   "corpus_taste_f32.bin"       rows x 454 float32, the same layout (optional)
//   "clap_paths.json"            array of strings: the sound of each row
//   "aesthetic_anchors.json"     {name: {"pos": [512 numbers], "neg": [512 numbers], ...}}
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class CLAPSenseStore {
public:
    struct Anchor {
        std::string name;
        std::vector<float> pos;  // 512 values
        std::vector<float> neg;  // 512 values
    };
    struct Match {
        std::string path;
        double score = 0;  // rounded to four decimals
    };

    static constexpr size_t embeddingDims = 512;
    static constexpr size_t tasteDimsDefault = 454;

    // The one instance over the program's Models folder, made on first use (any thread).
    static CLAPSenseStore& shared();
    // An instance of its own over another folder. For tests.
    static std::unique_ptr<CLAPSenseStore> makeForTesting(std::filesystem::path modelsFolder);

    // The one load of the anchors, the embedding matrix and the paths; later calls return at once.
    void ensureLoaded();
    // The anchors kept by the load (ascending name order); empty before it.
    const std::vector<Anchor>& anchors();

    // Anchor name -> score (e . pos - e . neg, four decimals); absent without anchors or when the
    // embedding has not exactly 512 values.
    std::optional<std::map<std::string, double>> aestheticProfile(const std::vector<float>& embedding);
    // At most k indexed sounds, best first (dot product; equal scores in row order). Empty when the
    // index is not loaded, the embedding has not exactly 512 values, or k is not positive.
    std::vector<Match> nearest(const std::vector<float>& embedding, int64_t k);
    // The same over the taste matrix (loaded on the first search that finds it valid).
    std::vector<Match> tasteNearest(const std::vector<float>& tasteVector, int64_t k);
    // Absent when the index is loaded; otherwise the sentence telling the user it is missing.
    std::optional<std::string> missingIndexMessage();

private:
    explicit CLAPSenseStore(std::filesystem::path modelsFolder);
    void loadAnchors();
    void loadIndex();
    // With lock_ held.
    void loadTasteIfNeeded();

    std::filesystem::path folder_;
    std::mutex lock_;
    bool loaded_ = false;
    // Written only inside the one locked load; read after ensureLoaded() (which takes the lock).
    std::vector<Anchor> anchors_;
    std::vector<float> corpus_;
    std::vector<std::string> paths_;
    std::vector<std::string> missingAssets_;
    size_t dims_ = embeddingDims;
    size_t tasteDims_ = tasteDimsDefault;
    // Filled at most once, under lock_, by a later taste search; readers take their own reference
    // under the lock, so a search never reads it while another one fills it.
    std::shared_ptr<const std::vector<float>> taste_;
};

}  // namespace tl
