#include "library/DuplicateTools.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisDB.h"
#include "foundation/AgentFolderArgument.h"
#include "library/AudioFileExtensions.h"
#include "library/AudioMLClassifer.h"
#include "library/SoundVector.h"
#include "mcp/ToolArguments.h"
#include "metadata/DuplicateFinder.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"

namespace fs = std::filesystem;

namespace tl::DuplicateTools {

namespace {

constexpr double kDefaultThreshold = 0.985;
constexpr int64_t kDefaultComputeCap = 500;
constexpr int64_t kMostFiles = int64_t(DuplicateFinder::kMostFiles);

}  // namespace

std::string findDuplicates(const MCPArguments& arguments) {
    const std::string folder = agentFolderArgument(arguments);

    const int64_t limit = toolInteger("limit", arguments, kMostFiles, 1, kMostFiles);
    const bool computeMissing = toolBool("compute_missing", arguments, true);
    const int64_t computeCap = toolInteger("compute_cap", arguments, kDefaultComputeCap, 0, kMostFiles);
    const auto threshold = toolDouble("threshold", arguments);

    const auto files = AudioFolderWalk::walk(folder, int(limit)).files;
    AudioMLClassifer classifier;
    const DuplicateFinder::VectorComputer computer = [&classifier](const fs::path& url) {
        return soundVector(url, classifier);
    };
    const auto report = DuplicateFinder::find(files, computeMissing, computeCap, &computer,
                                              threshold && std::isfinite(*threshold) ? *threshold : kDefaultThreshold);
    // The vectors computed on the way reach the disk now rather than with the next batch.
    EmbeddingStore::shared().queue().sync([] {});
    AnalysisDB::shared().flush();
    return writeJson(nlohmann::json(report));
}

MCPToolList tools() {
    MCPTool tool;
    tool.name = "find_duplicates";
    tool.description =
        "Exact (byte-identical) and near (re-encoded, resampled, other format) duplicates among the sounds under "
        "`folder`. Reports sets of paths; moves or deletes nothing.";
    tool.inputSchema = {
        {"type", "object"},
        {"required", {"folder"}},
        {"properties",
         {{"folder", {{"type", "string"}}},
          {"limit", {{"type", "integer"}, {"description", "at most this many files (5000)"}}},
          {"compute_missing",
           {{"type", "boolean"}, {"description", "classify sounds that have no stored embedding (true)"}}},
          {"compute_cap", {{"type", "integer"}, {"description", "at most this many classified in one call (500)"}}},
          {"threshold", {{"type", "number"}, {"description", "near-dupe cosine floor, default 0.985"}}}}},
    };
    tool.handler = findDuplicates;
    return {tool};
}

}  // namespace tl::DuplicateTools
