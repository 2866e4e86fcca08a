#pragma once
// The remembered answers of the category model, one per file path, kept in the table
// "classifications" of the analysis database and valid while the file's modification stamp is
// unchanged. One process-wide store; every operation runs on its serial queue
// "classification-store", which may wait on the database queue but never the other way round.
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/AnalysisDB.h"
#include "analysis/AnalysisMemo.h"

namespace tl {

class Queue;
class DelayedWork;

// One remembered answer of the category model for a file.
struct StoredClassification {
    std::string category;  // empty when the item had none
    double probability = 0;
    std::optional<std::string> secondaryCategory;
    double secondaryProbability = 0;
    std::optional<double> primaryFrequency;  // Hz

    bool operator==(const StoredClassification&) const = default;

    // The row text: five tab-separated fields. A tab or backslash inside a category is written as
    // "\t" or "\\" so that the five fields always split apart again.
    std::string rowData() const;
    // Nothing when the text is not exactly five fields or a probability is not a finite number.
    static std::optional<StoredClassification> fromRowData(const std::string& data);
};
void to_json(nlohmann::json&, const StoredClassification&);
void from_json(const nlohmann::json&, StoredClassification&);  // throws tl::Error on bad input

// The rows of the older "Classifications.json" store: one per path, the greatest stamp winning.
std::optional<std::vector<AnalysisDB::Row>> legacyClassificationRows(const std::string& bytes);

class ClassificationStore {
public:
    static ClassificationStore& shared();
    // The memo is emptied whole when it holds this many entries and another is to be added.
    static constexpr size_t kMemoLimit = AnalysisMemo<StoredClassification>::kLimit;

    ClassificationStore(AnalysisDB& db, Queue& queue);
    ~ClassificationStore();
    ClassificationStore(const ClassificationStore&) = delete;
    ClassificationStore& operator=(const ClassificationStore&) = delete;

    // Return at once; the work runs on the store's queue.
    void record(const std::string& path, const StoredClassification& classification);
    void forget(const std::string& path);
    // Wait for the store's queue; never call them from that queue or the database queue.
    std::optional<StoredClassification> lookup(const std::string& path);
    void move(const std::string& from, const std::string& to);
    int64_t count();
    // Every path with a stored classification, fresh or not (the table's keys, exact strings).
    std::unordered_set<std::string> classifiedPaths();
    std::vector<std::pair<std::string, StoredClassification>> all();

    // Removes the rows of deleted files and carries the rows of files renamed within their folder;
    // runs once by itself 90 s after first use, on a background queue.
    void pruneMissingFiles();

    // For tests: how many answers the memo holds now (waits for the queue).
    size_t memoCountForTesting();

private:
    void prepare();

    AnalysisDB& db_;
    Queue& queue_;
    bool prepared_ = false;
    AnalysisMemo<StoredClassification> memo_;
    std::shared_ptr<DelayedWork> pruneTimer_;
};

}  // namespace tl
