#include "ml/CLAPSenseStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

#include "ml/CLAPClassifier.h"
#include "ml/Kernels.h"
#include "platform/FileIO.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"
#include "platform/RegularFile.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEmbeddingsFile = "corpus_embeddings_f32.bin";
constexpr const char* kTasteFile = "corpus_taste_f32.bin";
constexpr const char* kPathsFile = "clap_paths.json";
constexpr const char* kAnchorsFile = "aesthetic_anchors.json";

// A paths list this large would describe far more sounds than any collection holds.
constexpr uint64_t kMaxPathsBytes = 1ull << 30;
constexpr uint64_t kMaxAnchorsBytes = 64ull << 20;

double roundedScore(float score) { return std::round(double(score) * 10000.0) / 10000.0; }

// A matrix file of float32 values, read in one pass. The expected count comes from the paths list,
// so nothing is allocated before the file's own size has been found to match it.
struct MatrixRead {
    enum class Outcome { ok, unreadable, sizeMismatch } outcome = Outcome::unreadable;
    uint64_t valueCount = 0;  // floor(file length / 4)
    std::vector<float> values;
};

// The file's length through an open descriptor, so the size checked is the size then read.
std::optional<uint64_t> openLength(const FileDescriptor& file) {
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0) return std::nullopt;
    return uint64_t(st.st_size);
}

bool readExactly(int fd, char* into, size_t bytes) {
    while (bytes > 0) {
        const ssize_t got = ::read(fd, into, std::min<size_t>(bytes, 1 << 20));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file shrank under us
        into += got;
        bytes -= size_t(got);
    }
    return true;
}

MatrixRead readMatrix(const fs::path& path, uint64_t expectedValues) {
    MatrixRead result;
    const FileDescriptor file = openRegularFile(path);
    const auto length = openLength(file);
    if (!length) return result;
    result.valueCount = *length / 4;
    if (result.valueCount != expectedValues) {
        result.outcome = MatrixRead::Outcome::sizeMismatch;
        return result;
    }
    try {
        result.values.resize(size_t(expectedValues));
    } catch (const std::exception&) {
        return result;
    }
    if (!readExactly(file.get(), reinterpret_cast<char*>(result.values.data()), size_t(expectedValues) * 4)) {
        result.values.clear();
        return result;
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (float& value : result.values) {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            bits = __builtin_bswap32(bits);
            std::memcpy(&value, &bits, 4);
        }
    }
    result.outcome = MatrixRead::Outcome::ok;
    return result;
}

std::optional<std::vector<std::string>> readPaths(const fs::path& path) {
    auto bytes = readWholeFile(path, kMaxPathsBytes);
    if (!bytes) return std::nullopt;
    auto json = parseJson(*bytes);
    bytes.reset();
    if (!json || !json->is_array()) return std::nullopt;
    std::vector<std::string> paths;
    paths.reserve(json->size());
    for (const auto& element : *json) {
        if (!element.is_string()) return std::nullopt;
        paths.push_back(element.get<std::string>());
    }
    return paths;
}

// The anchors file, or absent when it is missing or any value in it is not an array of numbers
// inside an anchor object.
std::optional<std::vector<CLAPSenseStore::Anchor>> readAnchors(const fs::path& path) {
    auto bytes = readWholeFile(path, kMaxAnchorsBytes);
    if (!bytes) return std::nullopt;
    auto json = parseJson(*bytes);
    if (!json || !json->is_object()) return std::nullopt;
    for (const auto& [name, anchor] : json->items()) {
        if (!anchor.is_object()) return std::nullopt;
        for (const auto& [key, values] : anchor.items()) {
            if (!values.is_array()) return std::nullopt;
            for (const auto& v : values)
                if (!v.is_number()) return std::nullopt;
        }
    }
    auto direction = [](const nlohmann::json& anchor, const char* key) -> std::optional<std::vector<float>> {
        auto it = anchor.find(key);
        if (it == anchor.end() || it->size() != CLAPSenseStore::embeddingDims) return std::nullopt;
        std::vector<float> values;
        values.reserve(it->size());
        for (const auto& v : *it) values.push_back(v.get<float>());
        return values;
    };
    // JSON objects come out in ascending key order.
    std::vector<CLAPSenseStore::Anchor> anchors;
    for (const auto& [name, anchor] : json->items()) {
        auto pos = direction(anchor, "pos");
        auto neg = direction(anchor, "neg");
        if (pos && neg) anchors.push_back({name, std::move(*pos), std::move(*neg)});
    }
    return anchors;
}

float dot(const float* a, const float* b, size_t n) {
    float sum = 0;
    ml::dense(a, 1, n, b, nullptr, 1, &sum);
    return sum;
}

// Every row's dot product with the query, best first; equal scores keep row order.
std::vector<CLAPSenseStore::Match> nearestRows(const std::vector<float>& matrix, size_t dims,
                                               const std::vector<std::string>& paths,
                                               const std::vector<float>& query, int64_t k) {
    const size_t rows = paths.size();
    if (k <= 0 || rows == 0) return {};
    std::vector<float> scores(rows);
    ml::dense(query.data(), 1, dims, matrix.data(), nullptr, rows, scores.data());
    std::vector<size_t> order(rows);
    std::iota(order.begin(), order.end(), size_t(0));
    const size_t keep = std::min<size_t>(rows, size_t(k));
    // Ties broken by row, which makes the partial sort give what a full stable sort would.
    std::partial_sort(order.begin(), order.begin() + ptrdiff_t(keep), order.end(), [&](size_t a, size_t b) {
        return scores[a] != scores[b] ? scores[a] > scores[b] : a < b;
    });
    std::vector<CLAPSenseStore::Match> matches;
    matches.reserve(keep);
    for (size_t i = 0; i < keep; ++i) matches.push_back({paths[order[i]], roundedScore(scores[order[i]])});
    return matches;
}

}  // namespace

CLAPSenseStore& CLAPSenseStore::shared() {
    static CLAPSenseStore* instance = new CLAPSenseStore(CLAPClassifier::modelsFolder());
    return *instance;
}

std::unique_ptr<CLAPSenseStore> CLAPSenseStore::makeForTesting(fs::path modelsFolder) {
    return std::unique_ptr<CLAPSenseStore>(new CLAPSenseStore(std::move(modelsFolder)));
}

CLAPSenseStore::CLAPSenseStore(fs::path modelsFolder) : folder_(std::move(modelsFolder)) {}

void CLAPSenseStore::ensureLoaded() {
    std::lock_guard guard(lock_);
    if (loaded_) return;
    loaded_ = true;
    loadAnchors();
    loadIndex();
}

const std::vector<CLAPSenseStore::Anchor>& CLAPSenseStore::anchors() {
    ensureLoaded();
    return anchors_;
}

void CLAPSenseStore::loadAnchors() {
    auto anchors = readAnchors(folder_ / kAnchorsFile);
    if (!anchors) return;
    anchors_ = std::move(*anchors);
    log("CLAPSense", std::to_string(anchors_.size()) + " aesthetic anchors");
}

void CLAPSenseStore::loadIndex() {
    const fs::path embeddings = folder_ / kEmbeddingsFile;
    const fs::path pathsFile = folder_ / kPathsFile;
    std::error_code ec;
    std::vector<std::string> missing;
    if (!fs::exists(embeddings, ec)) missing.push_back(kEmbeddingsFile);
    if (!fs::exists(pathsFile, ec)) missing.push_back(kPathsFile);
    if (!missing.empty()) {
        missingAssets_ = missing;
        std::string names;
        for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
        log("CLAPSense", "the development sound index is not present (" + names + " in " + folder_.string() +
                             ") — expected on a user's Mac; text and similarity search run on the files the user "
                             "has analyzed.");
        return;
    }
    auto unreadable = [&] {
        missingAssets_ = {std::string(kEmbeddingsFile) + " (unreadable)"};
        log("CLAPSense", "corpus present but unreadable at " + folder_.string());
    };
    auto paths = readPaths(pathsFile);
    if (!paths) return unreadable();
    const uint64_t expected = uint64_t(paths->size()) * dims_;
    auto matrix = readMatrix(embeddings, expected);
    switch (matrix.outcome) {
    case MatrixRead::Outcome::unreadable: return unreadable();
    case MatrixRead::Outcome::sizeMismatch:
        missingAssets_ = {std::string(kEmbeddingsFile) + " (size mismatch)"};
        log("CLAPSense", "corpus matrix size mismatch (" + std::to_string(matrix.valueCount) + " vs " +
                             std::to_string(expected) + ") — index unusable");
        return;
    case MatrixRead::Outcome::ok: break;
    }
    corpus_ = std::move(matrix.values);
    paths_ = std::move(*paths);
    log("CLAPSense", "corpus matrix: " + std::to_string(paths_.size()) + " sounds");
}

void CLAPSenseStore::loadTasteIfNeeded() {
    if (taste_ || paths_.empty()) return;
    auto matrix = readMatrix(folder_ / kTasteFile, uint64_t(paths_.size()) * tasteDims_);
    if (matrix.outcome != MatrixRead::Outcome::ok) return;  // tried again by the next taste search
    taste_ = std::make_shared<const std::vector<float>>(std::move(matrix.values));
    log("CLAPSense", "Kesri taste matrix: " + std::to_string(paths_.size()) + " sounds x " +
                         std::to_string(tasteDims_) + " categories");
}

std::optional<std::map<std::string, double>> CLAPSenseStore::aestheticProfile(const std::vector<float>& embedding) {
    ensureLoaded();
    if (anchors_.empty() || embedding.size() != dims_) return std::nullopt;
    std::map<std::string, double> profile;
    for (const auto& anchor : anchors_) {
        const float a = dot(embedding.data(), anchor.pos.data(), dims_);
        const float b = dot(embedding.data(), anchor.neg.data(), dims_);
        profile[anchor.name] = roundedScore(a - b);
    }
    return profile;
}

std::vector<CLAPSenseStore::Match> CLAPSenseStore::nearest(const std::vector<float>& embedding, int64_t k) {
    ensureLoaded();
    if (paths_.empty() || embedding.size() != dims_) return {};
    return nearestRows(corpus_, dims_, paths_, embedding, k);
}

std::vector<CLAPSenseStore::Match> CLAPSenseStore::tasteNearest(const std::vector<float>& tasteVector, int64_t k) {
    ensureLoaded();
    std::shared_ptr<const std::vector<float>> taste;
    {
        std::lock_guard guard(lock_);
        loadTasteIfNeeded();
        taste = taste_;
    }
    if (!taste || tasteVector.size() != tasteDims_) return {};
    return nearestRows(*taste, tasteDims_, paths_, tasteVector, k);
}

std::optional<std::string> CLAPSenseStore::missingIndexMessage() {
    ensureLoaded();
    if (!paths_.empty()) return std::nullopt;
    std::string listed;
    for (const auto& asset : missingAssets_) listed += (listed.empty() ? "" : ", ") + asset;
    if (missingAssets_.empty()) listed = "corpus_embeddings_f32.bin and clap_paths.json";
    // The folder is fixed text, named as the program's Models folder is found on this system.
    return "The sound index — a catalog of sound fingerprints that the search-by-ear tools (find_similar over a "
           "corpus, search_by_text) read — is not on this Mac (" +
           listed +
           ", expected in ~/.local/share/Tonalith/Models). It is not part of the download: it is built from a "
           "sound collection with Quorl Audio's own tools, for the desk. Everything else works without it — "
           "browsing, playback, analysis and classification, the Library's name search, the ? describe-a-sound "
           "search and the * search across every analyzed sound, and every engine.";
}

}  // namespace tl
