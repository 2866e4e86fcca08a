#pragma once
// The sound vectors behind every similarity in the program: per file path, a sparse vector of at
// most 40 weights over the classic model's category labels (sorted ascending; a label's position
// is its index), the square roots of the 40 most probable labels of a classification. A vector is
// made by an engine: "classic" for the category model, "clap@<version>" for the CLAP model, and
// is kept with that engine id and the file's analysisMtime in the table "embeddings" of the
// analysis database, plus a memo of the entries read or stored in this run (emptied whole at
// 20,000 entries). A vector counts only while the file's analysisMtime is the one stored with it.
//
// One process-wide store; all its work runs on its serial queue "embedding-store", which may wait
// on the database queue but never the other way round. Its first operation imports the legacy
// "Embeddings.json" beside the database once; 90 s later the relink pass drops the vectors of
// vanished files and carries those of files renamed in place to their new names.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisDB.h"
#include "analysis/AnalysisMemo.h"

namespace tl {

class Queue;
class DelayedWork;

// Category index -> weight.
using SoundVector = std::map<int64_t, double>;
// A classification: category label -> probability.
using CategoryScores = std::map<std::string, double>;

// dot(a, b) / (|a| |b|) over the indices both hold; 0 when either vector has no length. Any thread.
double sparseCosineSimilarity(const SoundVector& a, const SoundVector& b);

// The vector of a classification: its 40 most probable labels (all when fewer), each found in
// `sortedLabels` giving (its position) -> sqrt(probability); other labels are dropped.
SoundVector soundVectorFromScores(const CategoryScores& scores, const std::vector<std::string>& sortedLabels);

struct EmbeddingEntry {
    std::string engine;
    SoundVector vector;
    bool operator==(const EmbeddingEntry&) const = default;
};

// A row's data: {"e":engine,"v":{"<index>":weight,...}}, weights rounded to 4 decimals, no spaces.
std::string encodeEmbeddingRow(const std::string& engine, const SoundVector& vector);
// Nothing when the data is not such an object or "v" holds anything but numbers; a missing or
// non-text "e" reads as "classic"; member names of "v" that are not integers are skipped.
std::optional<EmbeddingEntry> decodeEmbeddingRow(const std::string& data);
// The rows of the legacy "Embeddings.json" (path -> {"m": mtime, "v": {...}, "e": engine}); entries
// without a usable "m" or "v" are skipped; nothing when the file is not an object of objects.
std::optional<std::vector<AnalysisDB::Row>> decodeLegacyEmbeddings(const std::string& bytes);

class EmbeddingStore {
public:
    using LabelSource = std::function<std::vector<std::string>()>;
    static constexpr const char* kTable = "embeddings";
    static constexpr size_t kMemoLimit = AnalysisMemo<EmbeddingEntry>::kLimit;
    static constexpr size_t kMostLabels = 40;

    static EmbeddingStore& shared();
    // The engine id new vectors are made with: "clap@" + the CLAP model's version when that model
    // is available (the first call may load it), else "classic". Any thread but the CLAP queue.
    static std::string currentEngineID();

    // `labels` gives the classic model's category labels in any order; asked once, on first use.
    EmbeddingStore(AnalysisDB& db, Queue& queue, LabelSource labels);
    ~EmbeddingStore();
    EmbeddingStore(const EmbeddingStore&) = delete;
    EmbeddingStore& operator=(const EmbeddingStore&) = delete;

    Queue& queue() { return queue_; }

    // Returns at once; the vector is stamped with the file's analysisMtime as it is now. A fresh
    // CLAP vector is never replaced by a classic one.
    void put(const std::string& path, const std::string& engine, const CategoryScores& scores);

    // These wait for the store's queue (inline on it); never call them from the database queue.
    // The fresh vector of the path made by `engine`.
    std::optional<SoundVector> vector(const std::string& path, const std::string& engine);
    // vector() for many paths in one wait, in the order asked.
    std::vector<std::optional<SoundVector>> vectors(const std::vector<std::string>& paths, const std::string& engine);
    // The fresh vector of the path, whichever engine made it.
    std::optional<EmbeddingEntry> freshEntry(const std::string& path);
    // Every decodable row of the table, fresh or not.
    std::map<std::string, EmbeddingEntry> allEntries();
    std::vector<std::string> allPaths();
    // Carries the row and its stamp to the new path (a rename): still fresh only if the file kept
    // its modification time. Nothing when the paths are equal.
    void rename(const std::string& from, const std::string& to);
    // The vector put would store for these scores, made with this store's labels.
    SoundVector vectorFromScores(const CategoryScores& scores);

    size_t memoCountForTesting();

private:
    using Memo = AnalysisMemo<EmbeddingEntry>;
    // On the queue.
    void prepare();
    const std::vector<std::string>& labels();
    std::optional<Memo::Entry> lookup(const std::string& path);

    AnalysisDB& db_;
    Queue& queue_;
    LabelSource labelSource_;
    bool prepared_ = false;
    std::optional<std::vector<std::string>> labels_;
    Memo memo_;
    std::shared_ptr<DelayedWork> relinkTimer_;
};

}  // namespace tl
