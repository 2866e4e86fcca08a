#pragma once
// The agent tool analysis_overview: for one folder, how many sounds below it the classifier has
// heard and how many are still to do, per subfolder down to a chosen depth. It walks the folder
// once within a time budget and reads the classification store's paths once; it writes nothing.
// The handler runs on the tool-handler queue and walks on that thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mcp/MCPTool.h"

namespace tl::AnalysisOverviewTools {

// One folder met during the walk: `folder` is its path below the asked folder, components joined
// by "/" ("" for the asked folder itself); the counts take in every sound below it.
struct Row {
    std::string folder;
    int64_t files = 0;
    int64_t analyzed = 0;
};

struct WalkResult {
    std::vector<Row> rows;  // the largest backlog (files − analyzed) first, then by folder
    int64_t files = 0;
    int64_t analyzed = 0;
    int64_t inCloud = 0;    // iCloud placeholders counted as the sounds they stand for
    bool finished = false;  // the walk reached its end (not stopped by time, and it could start)
    std::vector<std::string> unreadable;  // folders that could not be listed, in the order met
};

// analysis_overview.
MCPToolList tools();

// The handler: reads the arguments leniently, walks, and answers one compact JSON object with
// sorted keys. Throws MCPToolError "folder: a path", "no folder at <path>", or the agent path
// policy's refusal.
std::string overview(const MCPArguments& arguments);

// Walks `folder` (depth 1…3, seconds from `start`), counting sound files against the store's
// classified paths, read once. Never throws.
WalkResult walk(const std::filesystem::path& folder, int depth, std::chrono::steady_clock::time_point start,
                double seconds);

}  // namespace tl::AnalysisOverviewTools
