#include "analysis/AnalysisDB.h"

#include <sqlite3.h>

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
#include "platform/ModificationTime.h"
#include "platform/NumberText.h"
#include "platform/Queue.h"
#include "platform/Utf8Text.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

// Bumped when the layout of the file changes; written to SQLite's user_version of a new file.
constexpr int kSchemaVersion = 1;

const char* const kSetUp[] = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
};

// Table names are pasted into SQL text (they cannot be bound), so only plain identifiers pass.
bool isPlainIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool isDamageCode(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// An empty data is bound as a zero-length blob: a null pointer would store NULL.
void bindBlob(sqlite3_stmt* statement, int index, const std::string& bytes) {
    if (bytes.empty()) sqlite3_bind_zeroblob(statement, index, 0);
    else sqlite3_bind_blob(statement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
}

// SQLite hands back no bytes for a zero-length blob; that reads as empty.
std::string columnBytes(sqlite3_stmt* statement, int column) {
    const void* bytes = sqlite3_column_blob(statement, column);
    int size = sqlite3_column_bytes(statement, column);
    return bytes ? std::string(static_cast<const char*>(bytes), size_t(size)) : std::string();
}

void finish(sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

// Adds ".migrated" to a legacy file's name, or ".migrated-<UTC time with '-' for ':'>" when taken.
// A failure of the move is ignored: the meta key already keeps the file from being read again.
void renameMigrated(const fs::path& from) {
    std::error_code error;
    fs::path target = from;
    target += ".migrated";
    if (fs::exists(fs::symlink_status(target, error))) {
        std::string stamp = iso8601Text(now());
        std::replace(stamp.begin(), stamp.end(), ':', '-');
        target = from;
        target += ".migrated-" + stamp;
    }
    fs::rename(from, target, error);
}

}  // namespace

std::string analysisNumberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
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
    auto seconds = modificationSeconds(path);
    return seconds ? pointedNumberText(*seconds) : "0";
}

bool analysisIsCurrent(const std::string& storedMtime, const std::string& currentMtime) {
    return currentMtime != "0" && storedMtime == currentMtime;
}

std::vector<std::string> rowTextFields(const std::string& data) {
    std::string text = lenientUtf8(data);
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = text.find('\t', start);
        fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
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

AnalysisDB::AnalysisDB(fs::path file, Queue& queue) : AnalysisDB(std::move(file), queue, Timing{}) {}

AnalysisDB::AnalysisDB(fs::path file, Queue& queue, Timing timing)
    : file_(std::move(file)), queue_(queue), timing_(timing) {}

AnalysisDB::~AnalysisDB() {
    queue_.sync([this] {
        if (commitTimer_) commitTimer_->cancel();
        closeConnection();
    });
}

// ---- the batch ----

void AnalysisDB::put(const std::string& table, Row row) {
    queue_.async([this, table, row = std::move(row)]() mutable {
        std::string path = row.path;
        enqueue(table, path, Change{std::move(row)});
    });
}

void AnalysisDB::drop(const std::string& table, const std::string& path) {
    queue_.async([this, table, path] { enqueue(table, path, Change{std::nullopt}); });
}

void AnalysisDB::flush() {
    queue_.async([this] { commitNow(); });
}

void AnalysisDB::moveRow(const std::string& table, const std::string& from, const std::string& to) {
    queue_.sync([&] {
        auto moved = row(table, from);
        if (!moved) return;
        moved->path = to;
        enqueue(table, to, Change{std::move(*moved)});
        enqueue(table, from, Change{std::nullopt});
    });
}

bool AnalysisDB::commit() {
    return queue_.syncResult([this] { return commitNow(); });
}

void AnalysisDB::enqueue(const std::string& table, const std::string& path, Change change) {
    if (!isPlainIdentifier(table)) {
        log("AnalysisDB", "refused a change for the table name \"" + table + "\"");
        return;
    }
    pending_[table][path] = std::move(change);
    ++pendingCount_;
    if (pendingCount_ >= kCommitAtOnce && failedCommits_ == 0) {
        commitNow();
        return;
    }
    if (commitScheduled_) return;
    scheduleCommit(timing_.batchDelay);
}

void AnalysisDB::scheduleCommit(std::chrono::milliseconds delay) {
    commitScheduled_ = true;
    if (commitTimer_) commitTimer_->cancel();
    // The destructor cancels the timer on the queue, so the block never outlives the instance.
    commitTimer_ = queue_.after(delay, [this] { commitNow(); });
}

bool AnalysisDB::commitNow() {
    commitScheduled_ = false;
    if (pendingCount_ <= 0) return true;
    Batch batch = std::move(pending_);
    pending_.clear();
    pendingCount_ = 0;
    if (!open()) {
        requeue(std::move(batch));
        return false;
    }
    bool ok = exec("BEGIN IMMEDIATE");
    for (auto table = batch.begin(); ok && table != batch.end(); ++table) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* remove = nullptr;
        if (ensureTable(table->first)) {
            insert = statement("INSERT OR REPLACE INTO " + table->first + " (path, mtime, data) VALUES (?, ?, ?)");
            remove = statement("DELETE FROM " + table->first + " WHERE path = ?");
        }
        if (!insert || !remove) {
            ok = false;
            break;
        }
        for (auto& [path, change] : table->second) {
            sqlite3_stmt* step = change.row ? insert : remove;
            if (change.row) {
                bindText(insert, 1, change.row->path);
                bindText(insert, 2, change.row->mtime);
                bindBlob(insert, 3, change.row->data);
            } else {
                bindText(remove, 1, path);
            }
            int result = sqlite3_step(step);
            if (result != SQLITE_DONE) noteFailure();
            finish(step);
            if (result != SQLITE_DONE) {
                ok = false;
                break;
            }
        }
    }
    if (ok) ok = exec("COMMIT");
    if (ok) {
        failedCommits_ = 0;
        return true;
    }
    if (db_ && sqlite3_get_autocommit(db_) == 0) {
        exec("ROLLBACK");
        tables_.clear();
    }
    requeue(std::move(batch));
    return false;
}

void AnalysisDB::requeue(Batch batch) {
    ++failedCommits_;
    if (failedCommits_ >= kCommitAttempts) {
        size_t changes = 0;
        for (auto& [table, paths] : batch) changes += paths.size();
        log("AnalysisDB", std::to_string(changes) +
                              " rows could not be written after many tries and are let go (they are remade when needed)");
        failedCommits_ = 0;
        return;
    }
    // A change filed since this batch was taken is newer and wins.
    for (auto& [table, paths] : batch)
        for (auto& [path, change] : paths) pending_[table].try_emplace(path, std::move(change));
    pendingCount_ = 0;
    for (auto& [table, paths] : pending_) pendingCount_ += int64_t(paths.size());
    if (!commitScheduled_) scheduleCommit(timing_.retryDelay);
}

// ---- the connection ----

bool AnalysisDB::open() {
    if (opened_ && !blocked_ && damaged_) {
        // A statement met a damaged file after it had opened; set it aside like one found at open.
        closeConnection();
        opened_ = false;
    }
    if (opened_) return !blocked_;
    if (openFailedAt_ && std::chrono::steady_clock::now() - *openFailedAt_ < timing_.reopenDelay) return false;
    int code = damaged_ ? SQLITE_CORRUPT : openFile();
    damaged_ = false;
    if (code == SQLITE_OK) {
        opened_ = true;
        openFailedAt_.reset();
    } else if (isDamageCode(code)) {
        opened_ = true;
        if (!setAsideDamaged() || openFile() != SQLITE_OK) {
            blocked_ = true;
            log("AnalysisDB", "no database at " + file_.string() + " \u2014 nothing will be remembered");
        }
    } else {
        openFailedAt_ = std::chrono::steady_clock::now();
        log("AnalysisDB", file_.filename().string() + " could not be opened just now \u2014 it stays as it is and is tried again");
        return false;
    }
    return !blocked_;
}

int AnalysisDB::openFile() {
    sqlite3* handle = nullptr;
    int result = sqlite3_open_v2(file_.c_str(), &handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK) {
        if (handle) sqlite3_close(handle);
        return result & 0xff;
    }
    if (!handle) return SQLITE_CANTOPEN;
    db_ = handle;
    sqlite3_busy_timeout(db_, 200);
    for (const char* sql : kSetUp) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            log("AnalysisDB", std::string(sql) + " \u2014 " + (message ? message : "?"));
            sqlite3_free(message);
            int code = sqlite3_errcode(db_) & 0xff;
            closeConnection();
            return code == 0 ? SQLITE_ERROR : code;
        }
    }
    // A new file gets the layout's version; an existing one keeps what it says.
    if (sqlite3_stmt* version = statement("PRAGMA user_version")) {
        int stored = sqlite3_step(version) == SQLITE_ROW ? sqlite3_column_int(version, 0) : -1;
        finish(version);
        if (stored == 0) exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    }
    return SQLITE_OK;
}

void AnalysisDB::closeConnection() {
    for (auto& [sql, prepared] : statements_) sqlite3_finalize(prepared);
    statements_.clear();
    tables_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

std::optional<fs::path> AnalysisDB::setAsideDamaged() {
    auto moved = setAsideUnreadableCache(file_);
    if (!moved) return std::nullopt;
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path companion = file_.string() + suffix;
        std::error_code error;
        if (fs::exists(fs::symlink_status(companion, error)))
            fs::rename(companion, moved->string() + suffix, error);
    }
    return moved;
}

void AnalysisDB::noteFailure() {
    if (db_ && isDamageCode(sqlite3_errcode(db_) & 0xff)) damaged_ = true;
}

bool AnalysisDB::exec(const std::string& sql) {
    if (!db_) return false;
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    log("AnalysisDB", sql + " \u2014 " + (message ? message : "?"));
    sqlite3_free(message);
    noteFailure();
    return false;
}

sqlite3_stmt* AnalysisDB::statement(const std::string& sql) {
    if (!db_) return nullptr;
    if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        log("AnalysisDB", "prepare " + sql + " \u2014 " + sqlite3_errmsg(db_));
        noteFailure();
        sqlite3_finalize(prepared);
        return nullptr;
    }
    statements_.emplace(sql, prepared);
    return prepared;
}

bool AnalysisDB::ensureTable(const std::string& table) {
    if (!isPlainIdentifier(table)) return false;
    if (tables_.count(table)) return true;
    if (!exec("CREATE TABLE IF NOT EXISTS " + table + " (path TEXT PRIMARY KEY, mtime TEXT NOT NULL, data BLOB NOT NULL)"))
        return false;
    tables_.insert(table);
    return true;
}

// ---- reads ----

std::optional<AnalysisDB::Row> AnalysisDB::row(const std::string& table, const std::string& path) {
    return queue_.syncResult([&] { return rowNow(table, path); });
}

std::vector<std::optional<AnalysisDB::Row>> AnalysisDB::rows(const std::string& table,
                                                             const std::vector<std::string>& paths) {
    return queue_.syncResult([&] {
        std::vector<std::optional<Row>> found;
        found.reserve(paths.size());
        for (const auto& path : paths) found.push_back(rowNow(table, path));
        return found;
    });
}

std::optional<AnalysisDB::Row> AnalysisDB::rowNow(const std::string& table, const std::string& path) {
    if (auto changes = pending_.find(table); changes != pending_.end()) {
        if (auto change = changes->second.find(path); change != changes->second.end()) return change->second.row;
    }
    if (!open() || !ensureTable(table)) return std::nullopt;
    sqlite3_stmt* select = statement("SELECT mtime, data FROM " + table + " WHERE path = ?");
    if (!select) return std::nullopt;
    bindText(select, 1, path);
    std::optional<Row> found;
    int result = sqlite3_step(select);
    if (result == SQLITE_ROW) found = Row{path, columnBytes(select, 0), columnBytes(select, 1)};
    else if (result != SQLITE_DONE) noteFailure();
    finish(select);
    return found;
}

int64_t AnalysisDB::rowCount(const std::string& table) {
    if (!open() || !ensureTable(table)) return 0;
    sqlite3_stmt* select = statement("SELECT COUNT(*) FROM " + table);
    if (!select) return 0;
    int step = sqlite3_step(select);
    int64_t result = step == SQLITE_ROW ? sqlite3_column_int64(select, 0) : 0;
    if (step != SQLITE_ROW) noteFailure();
    finish(select);
    return result;
}

std::vector<std::string> AnalysisDB::pathsNow(const std::string& table) {
    std::vector<std::string> result;
    if (!open() || !ensureTable(table)) return result;
    sqlite3_stmt* select = statement("SELECT path FROM " + table);
    if (!select) return result;
    int step;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) result.push_back(columnBytes(select, 0));
    if (step != SQLITE_DONE) noteFailure();
    finish(select);
    return result;
}

int64_t AnalysisDB::count(const std::string& table) {
    return queue_.syncResult([&] {
        commitNow();
        return rowCount(table);
    });
}

std::vector<std::string> AnalysisDB::paths(const std::string& table) {
    return queue_.syncResult([&] {
        commitNow();
        return pathsNow(table);
    });
}

std::vector<AnalysisDB::Row> AnalysisDB::allRows(const std::string& table) {
    return queue_.syncResult([&] {
        commitNow();
        std::vector<Row> result;
        if (!open() || !ensureTable(table)) return result;
        sqlite3_stmt* select = statement("SELECT path, mtime, data FROM " + table);
        if (!select) return result;
        int step;
        while ((step = sqlite3_step(select)) == SQLITE_ROW)
            result.push_back(Row{columnBytes(select, 0), columnBytes(select, 1), columnBytes(select, 2)});
        if (step != SQLITE_DONE) noteFailure();
        finish(select);
        return result;
    });
}

std::optional<std::string> AnalysisDB::metaValue(const std::string& key) {
    sqlite3_stmt* select = statement("SELECT value FROM meta WHERE key = ?");
    if (!select) return std::nullopt;
    bindText(select, 1, key);
    std::optional<std::string> value;
    if (sqlite3_step(select) == SQLITE_ROW) value = columnBytes(select, 0);
    finish(select);
    return value;
}

bool AnalysisDB::setMeta(const std::string& key, const std::string& value) {
    sqlite3_stmt* insert = statement("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
    if (!insert) return false;
    bindText(insert, 1, key);
    bindText(insert, 2, value);
    int result = sqlite3_step(insert);
    finish(insert);
    if (result != SQLITE_DONE) noteFailure();
    return result == SQLITE_DONE;
}

// ---- legacy import and relinking ----

void AnalysisDB::migrate(const std::string& table, const fs::path& legacyFile, const LegacyDecoder& decode) {
    queue_.sync([&] {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(legacyFile, error)) || !open()) return;
        if (!ensureTable(table)) return;
        const std::string key = "migrated:" + table;
        if (!metaValue(key)) {
            auto bytes = readWholeFile(legacyFile);
            if (!bytes) return;  // tried again at the next launch
            auto decoded = decode(*bytes);
            if (!decoded) {
                setAsideUnreadableCache(legacyFile);
                return;
            }
            std::set<std::string> existing;
            if (rowCount(table) > 0) {
                auto known = pathsNow(table);
                existing.insert(known.begin(), known.end());
            }
            for (auto& row : *decoded) {
                if (existing.count(row.path)) continue;
                if (auto changes = pending_.find(table); changes != pending_.end() && changes->second.count(row.path))
                    continue;
                std::string path = row.path;
                enqueue(table, path, Change{std::move(row)});
            }
            if (!commitNow()) return;
            if (!setMeta(key, "1")) return;
        }
        renameMigrated(legacyFile);
    });
}

std::map<std::string, AnalysisDB::Row> AnalysisDB::movedFiles(const std::string& table,
                                                              const std::vector<std::string>& vanished,
                                                              const std::set<std::string>& known) {
    std::vector<std::string> folders;
    std::map<std::string, std::vector<std::string>> byFolder;
    for (auto& path : vanished) {
        std::string folder = fs::path(path).parent_path().string();
        auto& members = byFolder[folder];
        if (members.empty()) folders.push_back(folder);
        members.push_back(path);
    }
    std::map<std::string, Row> moves;
    std::set<std::string> taken;
    for (auto& folder : folders) {
        std::map<std::string, std::vector<std::string>> candidatesByMtime;
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error) continue;
        for (; entries != fs::directory_iterator(); entries.increment(error)) {
            if (error) break;
            std::string name = entries->path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            // A subfolder is never the renamed sound, so it neither matches nor spoils a match.
            std::error_code kindError;
            if (!entries->is_regular_file(kindError)) continue;
            std::string candidate = entries->path().string();
            if (known.count(candidate)) continue;
            std::string mtime = analysisMtime(candidate);
            if (mtime == "0") continue;
            candidatesByMtime[mtime].push_back(candidate);
        }
        if (candidatesByMtime.empty()) continue;
        for (auto& path : byFolder[folder]) {
            auto old = row(table, path);
            if (!old) continue;
            auto candidates = candidatesByMtime.find(old->mtime);
            if (candidates == candidatesByMtime.end() || candidates->second.size() != 1) continue;
            const std::string& target = candidates->second.front();
            if (!taken.insert(target).second) continue;
            moves[path] = Row{target, old->mtime, old->data};
        }
    }
    return moves;
}

void AnalysisDB::applyMoves(const std::string& table, const std::vector<std::string>& vanished,
                            const std::map<std::string, Row>& moves) {
    queue_.async([this, table, vanished, moves] {
        for (auto& path : vanished) {
            if (auto move = moves.find(path); move != moves.end()) enqueue(table, move->second.path, Change{move->second});
            enqueue(table, path, Change{std::nullopt});
        }
        commitNow();
    });
}

void AnalysisDB::relinkMovedFiles(const std::string& table) {
    auto all = paths(table);
    std::vector<std::string> vanished;
    for (auto& path : all) {
        // Files on a drive that is not connected, or whose whole folder is gone, keep their rows.
        if (!isOnMountedVolume(path)) continue;
        std::error_code error;
        if (fs::exists(fs::symlink_status(path, error))) continue;
        if (!fs::is_directory(fs::path(path).parent_path(), error)) continue;
        vanished.push_back(path);
    }
    if (vanished.empty()) return;
    std::set<std::string> known(all.begin(), all.end());
    applyMoves(table, vanished, movedFiles(table, vanished, known));
}

}  // namespace tl
