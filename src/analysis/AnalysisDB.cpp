#include "analysis/AnalysisDB.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "foundation/ProgramFolders.h"
#include "foundation/SafeWrite.h"
#include "platform/DateText.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

constexpr size_t kWriteAtOnceCount = 500;
constexpr auto kBatchDelay = std::chrono::milliseconds(1000);

// Table names cannot be bound parameters, so only the program's own plain identifiers pass.
bool isPlainIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Runs one statement with text parameters bound in order; calls `eachRow` per result row.
bool runStatement(sqlite3* db, const std::string& sql, const std::vector<std::string>& parameters,
                  const std::function<void(sqlite3_stmt*)>& eachRow = {}) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        log("AnalysisDB", std::string("could not prepare a statement: ") + sqlite3_errmsg(db));
        return false;
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        sqlite3_bind_text(statement, int(i + 1), parameters[i].data(), int(parameters[i].size()), SQLITE_TRANSIENT);
    }
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        if (eachRow) eachRow(statement);
    }
    sqlite3_finalize(statement);
    return status == SQLITE_DONE;
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const void* bytes = sqlite3_column_blob(statement, column);
    int size = sqlite3_column_bytes(statement, column);
    return bytes ? std::string(static_cast<const char*>(bytes), size_t(size)) : std::string();
}

bool bindRowAndStep(sqlite3* db, const std::string& sql, const AnalysisDB::Row& row) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_text(statement, 1, row.path.data(), int(row.path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, row.mtime.data(), int(row.mtime.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 3, row.data.data(), int(row.data.size()), SQLITE_TRANSIENT);
    int status = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return status == SQLITE_DONE;
}

std::string quoted(const std::string& table) { return "\"" + table + "\""; }

}  // namespace

std::string analysisNumberText(double value) {
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    double magnitude = std::fabs(value);
    auto format = (magnitude < 1e-4 || magnitude >= 1e16) ? std::chars_format::scientific : std::chars_format::fixed;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    std::string text(buffer, result.ptr);
    if (format == std::chars_format::fixed && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string analysisMtime(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "0";
    double seconds = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    return analysisNumberText(seconds);
}

AnalysisDB& AnalysisDB::shared() {
    static AnalysisDB* instance = new AnalysisDB(defaultURL(), Queue::named("analysis-db"));
    return *instance;
}

fs::path AnalysisDB::defaultURL() {
    // The program's data folder already stands for Application Support + the program's identity.
    fs::path folder = testHooksEnabled() ? qaFolder() / "Tonalith" / "Analysis" : folders::applicationSupport();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder / "Analysis.sqlite";
}

AnalysisDB::AnalysisDB(fs::path file, Queue& queue) : file_(std::move(file)), queue_(queue) {}

AnalysisDB::~AnalysisDB() {
    if (flushTimer_) flushTimer_->cancel();
    if (db_) sqlite3_close(db_);
}

sqlite3* AnalysisDB::open() {
    if (db_) return db_;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        if (!openFailed_) log("AnalysisDB", "could not open " + file_.string() + ": " + sqlite3_errmsg(db));
        openFailed_ = true;
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    runStatement(db, "PRAGMA journal_mode=WAL", {});
    if (!runStatement(db, "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)", {})) {
        sqlite3_close(db);
        openFailed_ = true;
        return nullptr;
    }
    openFailed_ = false;
    db_ = db;
    return db_;
}

bool AnalysisDB::ensureTable(sqlite3* db, const std::string& table) {
    if (!isPlainIdentifier(table)) return false;
    if (preparedTables_.count(table)) return true;
    if (!runStatement(db, "CREATE TABLE IF NOT EXISTS " + quoted(table) +
                              " (path TEXT PRIMARY KEY, mtime TEXT NOT NULL, data BLOB NOT NULL)", {}))
        return false;
    preparedTables_.insert(table);
    return true;
}

void AnalysisDB::stage(const std::string& table, const std::string& path, std::optional<Row> row) {
    auto& changes = pending_[table];
    if (!changes.count(path)) ++pendingCount_;
    changes[path] = Pending{std::move(row)};
}

void AnalysisDB::noteChange() {
    if (pendingCount_ >= kWriteAtOnceCount && !writeFailed_) {
        writePending();
        return;
    }
    if (!flushTimer_) {
        flushTimer_ = queue_.after(kBatchDelay, [this] {
            flushTimer_.reset();
            writePending();
        });
    }
}

void AnalysisDB::put(const std::string& table, const std::string& path, const std::string& mtime,
                     const std::string& data) {
    stage(table, path, Row{path, mtime, data});
    noteChange();
}

void AnalysisDB::remove(const std::string& table, const std::string& path) {
    queue_.async([this, table, path] {
        stage(table, path, std::nullopt);
        noteChange();
    });
}

bool AnalysisDB::writePending() {
    if (pendingCount_ == 0) return true;
    sqlite3* db = open();
    if (!db) return false;
    bool ok = runStatement(db, "BEGIN IMMEDIATE", {});
    for (auto& [table, changes] : pending_) {
        if (!ok) break;
        if (!ensureTable(db, table)) {
            ok = false;
            break;
        }
        for (auto& [path, change] : changes) {
            ok = change.row ? bindRowAndStep(db, "INSERT OR REPLACE INTO " + quoted(table) +
                                                     " (path, mtime, data) VALUES (?1, ?2, ?3)", *change.row)
                            : runStatement(db, "DELETE FROM " + quoted(table) + " WHERE path = ?1", {path});
            if (!ok) break;
        }
    }
    if (ok) ok = runStatement(db, "COMMIT", {});
    if (!ok) {
        log("AnalysisDB", std::string("could not write ") + std::to_string(pendingCount_) +
                              " pending changes: " + sqlite3_errmsg(db));
        runStatement(db, "ROLLBACK", {});
        writeFailed_ = true;
        return false;
    }
    writeFailed_ = false;
    pending_.clear();
    pendingCount_ = 0;
    return true;
}

std::optional<AnalysisDB::Row> AnalysisDB::row(const std::string& table, const std::string& path) {
    return queue_.syncResult([&]() -> std::optional<Row> {
        auto changes = pending_.find(table);
        if (changes != pending_.end()) {
            auto change = changes->second.find(path);
            if (change != changes->second.end()) return change->second.row;
        }
        sqlite3* db = open();
        if (!db || !ensureTable(db, table)) return std::nullopt;
        std::optional<Row> found;
        runStatement(db, "SELECT path, mtime, data FROM " + quoted(table) + " WHERE path = ?1", {path},
                     [&](sqlite3_stmt* s) { found = Row{columnText(s, 0), columnText(s, 1), columnText(s, 2)}; });
        return found;
    });
}

int64_t AnalysisDB::count(const std::string& table) {
    writePending();
    sqlite3* db = open();
    if (!db || !ensureTable(db, table)) return 0;
    int64_t result = 0;
    runStatement(db, "SELECT COUNT(*) FROM " + quoted(table), {},
                 [&](sqlite3_stmt* s) { result = sqlite3_column_int64(s, 0); });
    return result;
}

std::vector<std::string> AnalysisDB::paths(const std::string& table) {
    writePending();
    std::vector<std::string> result;
    sqlite3* db = open();
    if (!db || !ensureTable(db, table)) return result;
    runStatement(db, "SELECT path FROM " + quoted(table), {},
                 [&](sqlite3_stmt* s) { result.push_back(columnText(s, 0)); });
    return result;
}

std::vector<AnalysisDB::Row> AnalysisDB::rows(const std::string& table) {
    return queue_.syncResult([&] {
        writePending();
        std::vector<Row> result;
        sqlite3* db = open();
        if (!db || !ensureTable(db, table)) return result;
        runStatement(db, "SELECT path, mtime, data FROM " + quoted(table), {}, [&](sqlite3_stmt* s) {
            result.push_back(Row{columnText(s, 0), columnText(s, 1), columnText(s, 2)});
        });
        return result;
    });
}

std::optional<std::string> AnalysisDB::metaValue(sqlite3* db, const std::string& key) {
    std::optional<std::string> value;
    runStatement(db, "SELECT value FROM meta WHERE key = ?1", {key},
                 [&](sqlite3_stmt* s) { value = columnText(s, 0); });
    return value;
}

bool AnalysisDB::setMetaValue(sqlite3* db, const std::string& key, const std::string& value) {
    return runStatement(db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)", {key, value});
}

namespace {
// Adds ".migrated" to the old store's name, or ".migrated-<ISO date with '-' for ':'>" when taken.
void renameMigrated(const fs::path& from) {
    std::error_code error;
    fs::path target = from;
    target += ".migrated";
    if (fs::exists(fs::symlink_status(target, error))) {
        std::string stamp = iso8601Text(WallClock::now());
        std::replace(stamp.begin(), stamp.end(), ':', '-');
        target = from;
        target += ".migrated-" + stamp;
    }
    fs::rename(from, target, error);
    if (error) log("AnalysisDB", "could not rename " + from.string() + ": " + error.message());
}
}  // namespace

void AnalysisDB::importLegacy(const std::string& table, const fs::path& from, const LegacyTransform& transform) {
    queue_.sync([&] {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(from, error))) return;
        sqlite3* db = open();
        if (!db) return;
        const std::string key = "migrated:" + table;
        if (metaValue(db, key)) {
            renameMigrated(from);
            return;
        }
        auto bytes = readWholeFile(from);
        if (!bytes) return;
        auto imported = transform(*bytes);
        if (!imported) {
            setAsideUnreadableCache(from);
            return;
        }
        std::set<std::string> existing;
        for (auto& path : paths(table)) existing.insert(path);
        const auto& changes = pending_[table];
        for (auto& row : *imported) {
            if (existing.count(row.path) || changes.count(row.path)) continue;
            stage(table, row.path, row);
        }
        if (!writePending()) return;
        if (!setMetaValue(db, key, "1")) return;
        renameMigrated(from);
    });
}

std::map<std::string, AnalysisDB::Row> AnalysisDB::findMovedFiles(const std::string& table,
                                                                   const std::vector<std::string>& missing,
                                                                   const std::set<std::string>& known) {
    std::map<std::string, std::vector<std::string>> byFolder;
    for (auto& path : missing) byFolder[fs::path(path).parent_path().string()].push_back(path);

    std::map<std::string, Row> moves;
    std::set<std::string> taken;
    for (auto& [folder, folderMissing] : byFolder) {
        std::map<std::string, std::vector<std::string>> candidatesByStamp;
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error) continue;
        for (; entries != fs::directory_iterator(); entries.increment(error)) {
            if (error) break;
            const auto& it = entries;
            std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            if (!it->is_regular_file(error)) continue;
            std::string candidate = it->path().string();
            if (known.count(candidate)) continue;
            std::string stamp = analysisMtime(candidate);
            if (stamp == "0") continue;
            candidatesByStamp[stamp].push_back(candidate);
        }
        for (auto& path : folderMissing) {
            auto old = row(table, path);
            if (!old) continue;
            auto candidates = candidatesByStamp.find(old->mtime);
            if (candidates == candidatesByStamp.end() || candidates->second.size() != 1) continue;
            const std::string& target = candidates->second.front();
            if (taken.count(target)) continue;
            taken.insert(target);
            moves[path] = Row{target, old->mtime, old->data};
        }
    }
    return moves;
}

void AnalysisDB::applyMoves(const std::vector<std::string>& missing, const std::map<std::string, Row>& moves,
                            const std::string& table) {
    for (auto& path : missing) {
        auto move = moves.find(path);
        if (move != moves.end()) put(table, move->second.path, move->second.mtime, move->second.data);
        stage(table, path, std::nullopt);
    }
    writePending();
}

}  // namespace tl
