#pragma once
// The measured descriptors of every sound file that was described, so that a sound is measured
// once per version of its file. Kept in the table "descriptors" of the analysis database, one row
// per path with AudioDescriptors::rowText as its data, and in a memory map of the entries read or
// stored in this run (emptied whole at 20,000 entries). An entry counts only while the file's
// analysisMtime is still the one recorded with it.
//
// One process-wide store; all work on the memo runs on its serial queue "descriptor-store", which
// may wait on the database queue but never the other way round. Its first operation imports the
// legacy "Descriptors.json" once; 90 s later the relink pass runs on the table.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisDB.h"
#include "analysis/AnalysisMemo.h"
#include "analysis/AudioDescriptors.h"

namespace tl {

class Queue;
class DelayedWork;

// The rows of the legacy "Descriptors.json": members named "<path>|<mtime text>", one row per
// path, the largest time winning; nothing when the file is not a JSON object of descriptors.
std::optional<std::vector<AnalysisDB::Row>> decodeLegacyDescriptors(const std::string& bytes);

class DescriptorStore {
public:
    static DescriptorStore& shared();
    // The memo is emptied whole when it holds this many entries and another is to be added.
    static constexpr size_t kMemoLimit = AnalysisMemo<AudioDescriptors>::kLimit;

    DescriptorStore(AnalysisDB& db, Queue& queue);
    ~DescriptorStore();
    DescriptorStore(const DescriptorStore&) = delete;
    DescriptorStore& operator=(const DescriptorStore&) = delete;

    // Returns at once. Stamped with `measuredStamp`, the file's analysisMtime read before it was
    // measured, so a file rewritten while it was being measured is measured again; without one,
    // with the file's analysisMtime as it is when the row is written. Writers that stored a run of
    // descriptors call AnalysisDB::flush when they want them on disk soon.
    void store(const AudioDescriptors& descriptors, const std::string& path,
               std::optional<std::string> measuredStamp = std::nullopt);
    // Wait for the store's queue; never call them from that queue or the database queue.
    std::optional<AudioDescriptors> descriptors(const std::string& path);
    // Carries the row and its stamp to the new path (a batch rename): still valid only if the file
    // kept its modification time. Nothing when the paths are equal.
    void rename(const std::string& from, const std::string& to);

    size_t memoCountForTesting();

private:
    using Memo = AnalysisMemo<AudioDescriptors>;
    void prepare();
    std::optional<Memo::Entry> lookup(const std::string& path);

    AnalysisDB& db_;
    Queue& queue_;
    bool prepared_ = false;
    Memo memo_;
    std::shared_ptr<DelayedWork> relinkTimer_;
};

}  // namespace tl
