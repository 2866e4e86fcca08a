#include "library/AnalysisOverviewTools.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "foundation/AgentFolderArgument.h"
#include "foundation/AgentPathPolicy.h"
#include "library/AudioFileExtensions.h"
#include "library/ClassificationStore.h"
#include "mcp/ToolArguments.h"
#include "platform/Folders.h"
#include "platform/JsonWriter.h"

namespace fs = std::filesystem;

namespace tl::AnalysisOverviewTools {

namespace {

constexpr int kMaxDepth = 3;
constexpr double kDefaultSeconds = 60;
constexpr double kMaxSeconds = 600;
constexpr int64_t kDefaultLimit = 200;
constexpr int64_t kMaxLimit = 2000;
constexpr size_t kMaxUnreadableShown = 20;
constexpr int64_t kEntriesBetweenClockChecks = 256;

const char* const kDescription =
    "What is analyzed and what is still to do, folder by folder: under `folder`, every subfolder down to `depth` "
    "(1; up to 3) with its sounds, how many the classifier has heard, how many it has not, and the share \u2014 the "
    "biggest backlog first \u2014 plus the totals. Walks the folder once within `seconds` (60) and says when it "
    "stopped short. The Library's summary strip shows the same for the list in front of the person, and typing "
    "'unanalyzed' in the search field shows only those.";

const char* const kNote =
    "analyzed = the classifier has heard the file (a category is remembered); the Library's right-click \u25b8 "
    "Analyze (Classify) or a browse of the folder fills the rest";

// One folder being listed: where it is, and the rows a sound directly inside it counts in (the
// asked folder's row and each ancestor's down to the depth asked).
struct OpenFolder {
    DIR* dir = nullptr;
    std::string path;
    std::string relative;  // below the asked folder, "/"-joined
    int level = 0;         // 0 for the asked folder
    std::vector<std::string> rowKeys;
};

enum class Kind { file, folder, other };

Kind kindOf(const dirent& entry, const std::string& path) {
    switch (entry.d_type) {
    case DT_REG: return Kind::file;
    case DT_DIR: return Kind::folder;
    case DT_UNKNOWN: break;
    default: return Kind::other;  // links are neither followed nor counted
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Kind::other;
    if (S_ISREG(st.st_mode)) return Kind::file;
    if (S_ISDIR(st.st_mode)) return Kind::folder;
    return Kind::other;
}

bool isSoundName(std::string_view name) { return walkAudioExtensions().count(lowercaseExtension(name)) > 0; }

// The name of the file an iCloud placeholder (".<name>.icloud") stands for, when that file is a
// sound. The marker is compared as bytes, case-sensitively.
std::optional<std::string> placeholderTarget(std::string_view name) {
    constexpr std::string_view marker = ".icloud";
    if (name.size() <= marker.size() + 1 || name.substr(name.size() - marker.size()) != marker) return std::nullopt;
    const std::string_view target = name.substr(1, name.size() - marker.size() - 1);
    if (!isSoundName(target)) return std::nullopt;
    return std::string(target);
}

int64_t percentOf(int64_t part, int64_t whole) {
    if (whole <= 0) return 0;
    return std::llround(double(part) * 100.0 / double(whole));  // halves away from zero
}

nlohmann::json rowReply(const Row& row) {
    return {{"folder", row.folder},
            {"files", row.files},
            {"analyzed", row.analyzed},
            {"unanalyzed", row.files - row.analyzed},
            {"percent", percentOf(row.analyzed, row.files)}};
}

}  // namespace

WalkResult walk(const fs::path& folder, int depth, std::chrono::steady_clock::time_point start, double seconds) {
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds));
    const std::unordered_set<std::string> analysed = ClassificationStore::shared().classifiedPaths();
    WalkResult result;
    const std::string root = folders::standardized(folder).string();

    std::vector<OpenFolder> stack;
    if (DIR* dir = ::opendir(root.c_str())) {
        stack.push_back({dir, root == "/" ? "" : root, "", 0, {""}});
    } else {
        result.unreadable.push_back(root);
        return result;
    }

    std::unordered_map<std::string, Row> rows;
    auto count = [&](const OpenFolder& where, const std::string& name) {
        const bool isAnalysed = analysed.count(where.path + "/" + name) > 0;
        ++result.files;
        if (isAnalysed) ++result.analyzed;
        for (const auto& key : where.rowKeys) {
            Row& row = rows.try_emplace(key, Row{key, 0, 0}).first->second;
            ++row.files;
            if (isAnalysed) ++row.analyzed;
        }
    };

    // Depth first, each folder's entries in the order the file system gives them.
    int64_t entries = 0;
    bool stopped = false;
    while (!stack.empty()) {
        OpenFolder& top = stack.back();
        const dirent* entry = ::readdir(top.dir);
        if (!entry) {
            ::closedir(top.dir);
            stack.pop_back();
            continue;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (++entries % kEntriesBetweenClockChecks == 0 && std::chrono::steady_clock::now() > deadline) {
            stopped = true;
            break;
        }
        const std::string path = top.path + "/" + name;
        const Kind kind = kindOf(*entry, path);

        if (name.front() == '.') {
            if (auto target = placeholderTarget(name)) {
                ++result.inCloud;
                count(top, *target);
            }
        } else if (kind == Kind::file && isSoundName(name)) {
            count(top, name);
        }

        // Hidden folders are entered too; bundles and packages are not.
        if (kind != Kind::folder || isPackageFolderName(name)) continue;
        DIR* sub = ::opendir(path.c_str());
        if (!sub) {
            result.unreadable.push_back(path);
            continue;
        }
        OpenFolder child{sub, path, top.relative.empty() ? name : top.relative + "/" + name, top.level + 1, top.rowKeys};
        if (child.level <= depth) child.rowKeys.push_back(child.relative);
        stack.push_back(std::move(child));  // `top` is not used after this
    }
    for (auto& open : stack) ::closedir(open.dir);
    result.finished = !stopped;

    result.rows.reserve(rows.size());
    for (auto& [key, row] : rows) result.rows.push_back(std::move(row));
    std::sort(result.rows.begin(), result.rows.end(), [](const Row& a, const Row& b) {
        const int64_t backlogA = a.files - a.analyzed;
        const int64_t backlogB = b.files - b.analyzed;
        if (backlogA != backlogB) return backlogA > backlogB;
        return a.folder < b.folder;
    });
    return result;
}

std::string overview(const MCPArguments& arguments) {
    const std::string path = agentFolderArgument(arguments);

    const int depth = int(toolInteger("depth", arguments, 1, 1, kMaxDepth));
    const double seconds = std::max(1.0, std::min(kMaxSeconds, toolDouble("seconds", arguments).value_or(kDefaultSeconds)));
    const int64_t limit = toolInteger("limit", arguments, kDefaultLimit, 1, kMaxLimit);
    const auto start = std::chrono::steady_clock::now();

    const WalkResult walked = walk(path, depth, start, seconds);

    nlohmann::json folders = nlohmann::json::array();
    for (const Row& row : walked.rows) {
        if (row.folder.empty()) continue;  // the asked folder's own row is the totals
        if (int64_t(folders.size()) >= limit) break;
        folders.push_back(rowReply(row));
    }
    nlohmann::json reply = {{"folder", path},
                            {"depth", depth},
                            {"files", walked.files},
                            {"analyzed", walked.analyzed},
                            {"unanalyzed", walked.files - walked.analyzed},
                            {"percent", percentOf(walked.analyzed, walked.files)},
                            {"folders", std::move(folders)},
                            {"note", kNote}};
    if (walked.inCloud > 0) reply["in_cloud"] = walked.inCloud;
    if (!walked.unreadable.empty()) {
        const size_t shown = std::min(walked.unreadable.size(), kMaxUnreadableShown);
        reply["unreadable"] = std::vector<std::string>(walked.unreadable.begin(), walked.unreadable.begin() + long(shown));
        reply["scanNote"] = std::to_string(walked.unreadable.size()) + " folder(s) couldn't be read and aren't counted";
    }
    if (!walked.finished)
        reply["scan"] = "stopped at " + std::to_string(int64_t(seconds)) +
                        " s before the whole folder was walked \u2014 the counts are of what was seen; pass more "
                        "seconds or ask about a subfolder";
    try {
        return writeJson(reply);
    } catch (const std::exception&) {
        return "{}";
    }
}

MCPToolList tools() {
    MCPTool tool;
    tool.name = "analysis_overview";
    tool.description = kDescription;
    tool.inputSchema = {
        {"type", "object"},
        {"required", {"folder"}},
        {"properties",
         {{"folder", {{"type", "string"}}},
          {"depth", {{"type", "integer"}, {"description", "how many folder levels down (1; up to 3)"}}},
          {"seconds", {{"type", "number"}, {"description", "how long the walk may take (60)"}}},
          {"limit", {{"type", "integer"}, {"description", "at most this many rows (200)"}}}}},
    };
    tool.handler = overview;
    return {tool};
}

}  // namespace tl::AnalysisOverviewTools
