#pragma once
// The SQLite cache of per-file analysis results: one table per kind of result, each row keyed by a
// file path and stamped with the file's modification time. Every access runs on the serial queue
// "analysis-db"; changes are batched in memory and written in one transaction shortly after.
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

namespace tl {

class Queue;
class DelayedWork;

// The file's modification date as seconds since 1970 in the shortest decimal text that reads back
// to the same double (integral values end in ".0"); "0" when it cannot be read.
std::string analysisMtime(const std::filesystem::path& path);

// The shortest decimal text of a finite double that reads back to it, integral values ending in
// ".0" and very small or large values written with an exponent ("1e-05", "1e+16").
std::string analysisNumberText(double value);

class AnalysisDB {
public:
    struct Row {
        std::string path;
        std::string mtime;
        std::string data;  // bytes
        bool operator==(const Row&) const = default;
    };

    // Turns an old JSON store's bytes into rows; nothing when the bytes cannot be decoded.
    using LegacyTransform = std::function<std::optional<std::vector<Row>>(const std::string& bytes)>;

    static AnalysisDB& shared();
    // "Analysis.sqlite" in the program's application-support folder (the QA folder under test
    // hooks); the folder is created, a failure ignored.
    static std::filesystem::path defaultURL();

    AnalysisDB(std::filesystem::path file, Queue& queue);
    ~AnalysisDB();
    AnalysisDB(const AnalysisDB&) = delete;
    AnalysisDB& operator=(const AnalysisDB&) = delete;

    Queue& queue() { return queue_; }
    const std::filesystem::path& file() const { return file_; }

    // Must run on queue(). Table names are the program's own identifiers (letters, digits, "_").
    void put(const std::string& table, const std::string& path, const std::string& mtime, const std::string& data);
    // Returns at once; the delete is queued like a put.
    void remove(const std::string& table, const std::string& path);
    // Synchronous on queue(); pending changes are seen.
    std::optional<Row> row(const std::string& table, const std::string& path);
    // Must run on queue(); pending changes are written first.
    int64_t count(const std::string& table);
    std::vector<std::string> paths(const std::string& table);
    // Synchronous on queue(); pending changes are written first.
    std::vector<Row> rows(const std::string& table);
    // Synchronous on queue(): imports an old JSON store once per table, then renames it aside.
    void importLegacy(const std::string& table, const std::filesystem::path& from, const LegacyTransform& transform);
    // A missing path whose folder now holds exactly one unknown file with the same stamp maps to a
    // row for that file carrying the old row's stamp and data.
    std::map<std::string, Row> findMovedFiles(const std::string& table, const std::vector<std::string>& missing,
                                              const std::set<std::string>& known);
    // Must run on queue(): puts the moved rows, removes every missing path, writes at once.
    void applyMoves(const std::vector<std::string>& missing, const std::map<std::string, Row>& moves,
                    const std::string& table);
    // Must run on queue(): writes the pending changes now (also what the program calls at quit);
    // false when the database cannot be opened or the write failed (the changes stay pending).
    bool writePending();

private:
    struct Pending {
        std::optional<Row> row;  // none: a delete
    };
    sqlite3* open();
    bool ensureTable(sqlite3* db, const std::string& table);
    void stage(const std::string& table, const std::string& path, std::optional<Row> row);
    void noteChange();
    std::optional<std::string> metaValue(sqlite3* db, const std::string& key);
    bool setMetaValue(sqlite3* db, const std::string& key, const std::string& value);

    std::filesystem::path file_;
    Queue& queue_;
    sqlite3* db_ = nullptr;
    bool openFailed_ = false;
    bool writeFailed_ = false;
    std::set<std::string> preparedTables_;
    std::map<std::string, std::map<std::string, Pending>> pending_;  // table -> path -> change
    size_t pendingCount_ = 0;
    std::shared_ptr<DelayedWork> flushTimer_;
};

}  // namespace tl
