#pragma once
// Reading the agent history back: a query over the day files or one song's own record that
// returns the matching lines, each numbered by its place in its file ("n") and named by its file
// ("file"). The history and replay tools, the project history panel and the Tracks exchange build
// queries. A query runs synchronously on the caller's thread and never fails: what cannot be
// read gives fewer lines.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mcp/AgentHistory.h"

namespace tl {

struct AgentHistory::Query {
    std::optional<std::filesystem::path> project;  // set: only the package's own record
    std::optional<std::string> day;                // a day name ("YYYY-MM-DD") or "all"
    int days = 1;                                  // without project or day: local days back, today included
    std::optional<WallClock::time_point> since;    // only lines at or after it
    std::optional<std::string> tool;               // "tool" equal to it
    std::optional<std::string> client;             // "client" containing it, ignoring case
    std::optional<std::string> source;             // "source" equal to it
    bool okOnly = false;
    int64_t limit = 50;                            // at most this many lines, the newest
    bool tail = false;                             // newest first, stopping once `limit` are in hand
    // Decides last whether a parsed line (with "n" and "file") stays.
    std::function<bool(const nlohmann::json&)> keep;
};

struct AgentHistory::QueryResult {
    std::vector<nlohmann::json> lines;           // oldest first
    int64_t matched = 0;                         // lines that passed every filter, before `limit`
    std::vector<std::filesystem::path> files;    // the files read, oldest first
};

// The whole lines of the bytes [start, end) of an open file: the text up to its last newline
// (invalid UTF-8 replaced), without the first line when start is not 0, and the offset just after
// that newline (start when there is none).
struct TailWindow {
    std::string text;
    uint64_t end = 0;
};
TailWindow readTailWindow(int fd, uint64_t start, uint64_t end);

// The number of newline bytes before offset (or the end of the file); none when the file cannot
// be read. Counts continue from the last count of the same file, which assumes files only grow.
std::optional<uint64_t> countLines(const std::filesystem::path& file, uint64_t offset);

}  // namespace tl
