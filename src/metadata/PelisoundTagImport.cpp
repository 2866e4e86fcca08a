// The import of the tags kept by the maker's earlier product, Pelisound: its tag list (the
// property list "Tags2", an array of strings, each holding names separated by single spaces) and
// the tags of its metadata database. Both are only read. Runs on the caller's thread.
#include <QByteArray>
#include <QXmlStreamReader>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "mcp/MCPTool.h"
#include "metadata/TagNames.h"
#include "metadata/TagStore.h"
#include "platform/FileIO.h"
#include "px/BinaryPropertyList.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

constexpr const char* listFileName = "Tags2";
constexpr const char* databaseFileName = "Metadata DatabaseV3";
constexpr const char* importGroup = "Pelisound";

std::optional<std::vector<std::string>> binaryStringArray(std::string bytes) {
    const px::BinaryPropertyListReader reader(std::move(bytes));
    if (reader.kind(reader.top()) != px::BinaryPropertyListReader::Kind::array) return std::nullopt;
    std::vector<std::string> strings;
    for (const uint64_t item : reader.array(reader.top())) {
        if (reader.kind(item) != px::BinaryPropertyListReader::Kind::string) return std::nullopt;
        strings.push_back(reader.string(item));
    }
    return strings;
}

std::optional<std::vector<std::string>> xmlStringArray(const std::string& bytes) {
    QXmlStreamReader xml(QByteArray::fromStdString(bytes));
    // <plist><array><string>…</string>…</array></plist>, and nothing else inside the array.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("array")) return std::nullopt;
    std::vector<std::string> strings;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("string")) return std::nullopt;
        strings.push_back(xml.readElementText().toStdString());
    }
    if (xml.hasError()) return std::nullopt;
    return strings;
}

// The list's tags in order; a list that is missing, unreadable or of another shape is empty.
std::vector<std::string> readTagList(const fs::path& file) {
    const auto bytes = readWholeFile(file, 64ull << 20);
    if (!bytes) return {};
    std::optional<std::vector<std::string>> strings;
    try {
        strings = bytes->starts_with("bplist00") ? binaryStringArray(*bytes) : xmlStringArray(*bytes);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<std::string> tags;
    for (const auto& entry : strings.value_or(std::vector<std::string>{})) {
        for (auto& piece : tagnames::spaceSeparated(entry)) tags.push_back(std::move(piece));
    }
    return tags;
}

struct DatabaseTags {
    std::map<std::string, std::vector<std::string>> files;
    std::optional<std::string> problem;
};

DatabaseTags readDatabase(const fs::path& file) {
    DatabaseTags result;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        result.problem = "the metadata database would not open";
        return result;
    }
    sqlite3_stmt* statement = nullptr;
    const char* query = "SELECT ZPATH, ZTAGS FROM ZPXMETADATASTOREITEM3 WHERE ZTAGS IS NOT NULL AND ZTAGS != ''";
    if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK) {
        result.problem = std::string("the metadata database could not be read: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return result;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* path = sqlite3_column_text(statement, 0);
        const auto* tags = sqlite3_column_text(statement, 1);
        if (!path || !tags) continue;
        const std::string pathText = reinterpret_cast<const char*>(path);
        auto pieces = tagnames::spaceSeparated(reinterpret_cast<const char*>(tags));
        if (!pathText.empty() && !pieces.empty()) result.files[pathText] = std::move(pieces);
    }
    if (step != SQLITE_DONE) {
        result.problem = "the metadata database stopped partway, after " + std::to_string(result.files.size()) +
                         " files: " + sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

bool isThere(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

void TagStore::applyImportedFile(const std::string& path, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (!newTagRefusal(name)) newTag(name, std::string(importGroup));  // refused names are left out
    }
    std::vector<std::string> stored;
    for (const auto& name : names) {
        if (const auto tag = existingTag(name)) stored.push_back(*tag);
    }
    std::lock_guard guard(lock_);
    auto list = data_.files[path];
    list.insert(list.end(), stored.begin(), stored.end());
    list = uniqueTags(list);
    if (list.empty()) {
        data_.files.erase(path);
    } else {
        data_.files[path] = std::move(list);
    }
}

nlohmann::json TagStore::importPelisoundTags(const std::optional<fs::path>& folder,
                                             const std::optional<fs::path>& database) {
    // There is no standard place for Pelisound's files here: the person names them.
    if (!folder && !database) {
        throw MCPToolError("no Pelisound tags found — name the folder that holds Tags2 or the Metadata DatabaseV3 file");
    }
    const std::optional<fs::path> listFile = folder ? std::optional(*folder / listFileName) : std::nullopt;
    const fs::path databaseFile = database ? *database : *folder / databaseFileName;
    const bool haveDatabase = isThere(databaseFile);
    if (!haveDatabase && !(listFile && isThere(*listFile))) {
        throw MCPToolError("no Pelisound tags found — neither " + (listFile ? listFile->string() : "a Tags2 list") +
                           " nor " + databaseFile.string());
    }
    const std::vector<std::string> listTags = listFile ? readTagList(*listFile) : std::vector<std::string>{};
    const DatabaseTags fromDatabase = haveDatabase ? readDatabase(databaseFile) : DatabaseTags{};

    const size_t before = allTags().size();
    for (const auto& tag : listTags) {
        if (!newTagRefusal(tag)) newTag(tag, std::string(importGroup));
    }
    int files = 0;
    int missing = 0;
    for (const auto& [path, names] : fromDatabase.files) {
        applyImportedFile(path, names);
        ++files;
        if (!isThere(path)) ++missing;
    }
    const long newTags = static_cast<long>(allTags().size()) - static_cast<long>(before);
    const std::string note = std::to_string(newTags) + " new tags in the list, " + std::to_string(files) +
                             " files tagged (" + std::to_string(missing) + " of them not on this Mac now)";
    if (!fromDatabase.problem) {
        std::lock_guard guard(lock_);
        data_.importedPelisoundAt = Clock::now();
        data_.importedPelisoundNote = note;
    }
    save();

    nlohmann::json result = {{"list_tags", listTags.size()},
                             {"new_tags", newTags},
                             {"files", files},
                             {"missing", missing},
                             {"note", note},
                             {"list", listFile ? listFile->string() : std::string()},
                             {"database", databaseFile.string()}};
    if (fromDatabase.problem) result["database_problem"] = *fromDatabase.problem;
    return result;
}

}  // namespace tl
