#pragma once
// The one SQLite cache of per-file analysis results ("Analysis.sqlite"): one table per kind of
// result, each row keyed by a file path and stamped with the file's analysisMtime text. The
// database never interprets the data nor decides freshness; the stores built on it do.
//
// Every operation on the connection and the in-memory batch runs on the serial queue
// "analysis-db". Writers never wait for the disk: put/drop file a change in the batch, which is
// written in one transaction 1 s after its first change, or at once at 500 changes. A failed
// write is retried every 2 s and let go after its 61st failure (every row can be computed again).
// Reads see the pending batch first. A damaged file is set aside under a dated name and a new
// empty database made in its place; a file that merely cannot be opened now is left untouched and
// tried again 10 s later.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tl {

class Queue;
class DelayedWork;

// The file's modification time (modificationSeconds) as the shortest text that reads back to the
// same double, always with a fractional part ("1700000000.0"); "0" when it cannot be read.
std::string analysisMtime(const std::filesystem::path& path);

// Whether an analysis stamped with `storedMtime` still describes a file whose analysisMtime is now
// `currentMtime`: the texts must match exactly, and a file whose time cannot be read ("0") never
// has a current analysis, whatever was stored.
bool analysisIsCurrent(const std::string& storedMtime, const std::string& currentMtime);

// The shortest decimal text of a double that reads back to it, integral values ending in ".0",
// very small or large values written with an exponent ("1e-05", "1e+16"), and "inf", "-inf",
// "nan" for the values that are not finite.
std::string analysisNumberText(double value);

// The fields of a store's tab-separated row text: the bytes decoded as UTF-8 (invalid sequences
// replaced), split at every tab, empty fields kept.
std::vector<std::string> rowTextFields(const std::string& data);

class AnalysisDB {
public:
    struct Row {
        std::string path;   // the file's full path
        std::string mtime;  // its analysisMtime when the data was made
        std::string data;   // bytes, may be empty (a zero-length blob, never NULL)
        bool operator==(const Row&) const = default;
    };

    // Turns a legacy JSON store's bytes into rows; nothing when they cannot be decoded.
    using LegacyDecoder = std::function<std::optional<std::vector<Row>>(const std::string& bytes)>;

    // The waits of the batch and of the retries; tests shorten them.
    struct Timing {
        std::chrono::milliseconds batchDelay{1000};   // first change to its commit
        std::chrono::milliseconds retryDelay{2000};   // failed commit to the next try
        std::chrono::milliseconds reopenDelay{10000}; // plain open failure to the next attempt
    };

    static constexpr int64_t kCommitAtOnce = 500;
    static constexpr int64_t kCommitAttempts = 61;

    static AnalysisDB& shared();
    // "Analysis.sqlite" in the program's application-support folder, or under test hooks in the
    // QA folder's "Tonalith/Analysis"; the folder is created, a failure ignored.
    static std::filesystem::path defaultURL();

    AnalysisDB(std::filesystem::path file, Queue& queue);
    AnalysisDB(std::filesystem::path file, Queue& queue, Timing timing);
    ~AnalysisDB();
    AnalysisDB(const AnalysisDB&) = delete;
    AnalysisDB& operator=(const AnalysisDB&) = delete;

    Queue& queue() { return queue_; }
    const std::filesystem::path& file() const { return file_; }

    // Any thread; return at once. The last change filed for a table and path wins. Table names
    // are the program's fixed words ("classifications", "descriptors", "embeddings"): letters,
    // digits and "_" only, anything else is refused.
    void put(const std::string& table, Row row);
    void drop(const std::string& table, const std::string& path);
    // Any thread; returns at once: writes the batch without waiting for its timer.
    void flush();

    // Wait for the queue (inline when called on it). row() sees pending changes; count, paths and
    // allRows write the batch first. A failure reads as nothing, 0 or an empty list.
    std::optional<Row> row(const std::string& table, const std::string& path);
    // The rows of many paths in one wait, in the order asked.
    std::vector<std::optional<Row>> rows(const std::string& table, const std::vector<std::string>& paths);
    int64_t count(const std::string& table);
    std::vector<std::string> paths(const std::string& table);
    std::vector<Row> allRows(const std::string& table);
    // Files the row of `from` again under `to` (same stamp and data) and drops `from`; nothing when
    // `from` has no row. Waits for the read; the writes are filed before it returns, so any later
    // read sees the move.
    void moveRow(const std::string& table, const std::string& from, const std::string& to);
    // Writes the batch now; true when nothing is left to write. What the program runs at quit.
    bool commit();

    // Imports a store's legacy JSON file into its table once, then renames the file
    // "<name>.migrated" (or "<name>.migrated-<UTC time>" when taken). Waits for the queue.
    void migrate(const std::string& table, const std::filesystem::path& legacyFile, const LegacyDecoder& decode);

    // For every vanished path whose folder now holds exactly one file unknown to the table with the
    // row's stamp: a row for that file carrying the old stamp and data. Never call on the queue.
    std::map<std::string, Row> movedFiles(const std::string& table, const std::vector<std::string>& vanished,
                                          const std::set<std::string>& known);
    // Returns at once: puts the moved rows, drops every vanished path, then commits.
    void applyMoves(const std::string& table, const std::vector<std::string>& vanished,
                    const std::map<std::string, Row>& moves);
    // The relink pass: rows of files deleted from a folder that still exists are dropped, rows of
    // files renamed within their folder follow them; rows on a drive that is not mounted, or whose
    // folder is gone, stay. Runs on the calling thread (never the queue).
    void relinkMovedFiles(const std::string& table);

private:
    struct Change {
        std::optional<Row> row;  // none: a drop
    };
    using Batch = std::map<std::string, std::map<std::string, Change>>;  // table -> path -> change

    // All of these run on queue_.
    void enqueue(const std::string& table, const std::string& path, Change change);
    void scheduleCommit(std::chrono::milliseconds delay);
    bool commitNow();
    void requeue(Batch batch);
    bool open();
    int openFile();
    void closeConnection();
    std::optional<std::filesystem::path> setAsideDamaged();
    bool exec(const std::string& sql);
    sqlite3_stmt* statement(const std::string& sql);
    bool ensureTable(const std::string& table);
    void noteFailure();
    std::optional<std::string> metaValue(const std::string& key);
    bool setMeta(const std::string& key, const std::string& value);
    int64_t rowCount(const std::string& table);
    std::optional<Row> rowNow(const std::string& table, const std::string& path);
    std::vector<std::string> pathsNow(const std::string& table);

    const std::filesystem::path file_;
    Queue& queue_;
    const Timing timing_;
    sqlite3* db_ = nullptr;
    bool opened_ = false;
    bool blocked_ = false;
    bool damaged_ = false;  // a statement met a damaged file: set it aside at the next open
    Batch pending_;
    int64_t pendingCount_ = 0;
    bool commitScheduled_ = false;
    int64_t failedCommits_ = 0;
    std::optional<std::chrono::steady_clock::time_point> openFailedAt_;
    std::set<std::string> tables_;
    std::map<std::string, sqlite3_stmt*> statements_;
    std::shared_ptr<DelayedWork> commitTimer_;
};

}  // namespace tl
