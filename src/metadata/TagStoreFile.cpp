// tags.json: where it lives, how it reads and writes, and the turn-taking of saves.
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/ProgramFolders.h"
#include "foundation/SafeWrite.h"
#include "mcp/MCPTool.h"
#include "metadata/TagStore.h"
#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

// Dates in the file count seconds from 2001-01-01 00:00:00 UTC.
constexpr double referenceDateUnixSeconds = 978307200.0;

double referenceSeconds(TagStore::Clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count() - referenceDateUnixSeconds;
}

TagStore::Clock::time_point fromReferenceSeconds(double seconds) {
    return TagStore::Clock::time_point(std::chrono::duration_cast<TagStore::Clock::duration>(
        std::chrono::duration<double>(seconds + referenceDateUnixSeconds)));
}

std::vector<std::string> stringList(const nlohmann::json& value, const char* what) {
    if (!value.is_array()) throw std::runtime_error(std::string(what) + " is not a list");
    std::vector<std::string> list;
    for (const auto& item : value) {
        if (!item.is_string()) throw std::runtime_error(std::string(what) + " holds a value that is not text");
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::map<std::string, std::vector<std::string>> pathMap(const nlohmann::json& value, const char* what) {
    if (!value.is_object()) throw std::runtime_error(std::string(what) + " is not an object");
    std::map<std::string, std::vector<std::string>> map;
    for (const auto& [path, tags] : value.items()) map[path] = stringList(tags, what);
    return map;
}

}  // namespace

nlohmann::json tagStoreFileJson(const TagStore::File& file) {
    nlohmann::json json = nlohmann::json::object();
    json["groups"] = nlohmann::json::array();
    for (const auto& group : file.groups) json["groups"].push_back({{"name", group.name}, {"tags", group.tags}});
    json["files"] = nlohmann::json::object();
    for (const auto& [path, tags] : file.files) json["files"][path] = tags;
    if (file.importedPelisoundAt) json["importedPelisoundAt"] = referenceSeconds(*file.importedPelisoundAt);
    if (file.importedPelisoundNote) json["importedPelisoundNote"] = *file.importedPelisoundNote;
    if (file.finderWritten) {
        json["finderWritten"] = nlohmann::json::object();
        for (const auto& [path, tags] : *file.finderWritten) json["finderWritten"][path] = tags;
    }
    return json;
}

TagStore::File tagStoreFileFromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw std::runtime_error("the document is not an object");
    if (!json.contains("groups") || !json.contains("files")) throw std::runtime_error("groups or files is missing");
    TagStore::File file;
    file.groups.clear();
    const auto& groups = json["groups"];
    if (!groups.is_array()) throw std::runtime_error("groups is not a list");
    for (const auto& group : groups) {
        if (!group.is_object() || !group.contains("name") || !group["name"].is_string() || !group.contains("tags")) {
            throw std::runtime_error("a group has no name or tags");
        }
        file.groups.push_back(TagGroup{group["name"].get<std::string>(), stringList(group["tags"], "a group's tags")});
    }
    file.files = pathMap(json["files"], "files");
    if (json.contains("importedPelisoundAt")) {
        if (!json["importedPelisoundAt"].is_number()) throw std::runtime_error("importedPelisoundAt is not a number");
        file.importedPelisoundAt = fromReferenceSeconds(json["importedPelisoundAt"].get<double>());
    }
    if (json.contains("importedPelisoundNote")) {
        if (!json["importedPelisoundNote"].is_string()) throw std::runtime_error("importedPelisoundNote is not text");
        file.importedPelisoundNote = json["importedPelisoundNote"].get<std::string>();
    }
    if (json.contains("finderWritten")) file.finderWritten = pathMap(json["finderWritten"], "finderWritten");
    return file;
}

fs::path TagStore::tagsFolder() {
    const fs::path folder = testHooksEnabled() ? qaFolder() / "Tonalith/Tags" : documentsBase() / "Tonalith/Tags";
    makeFolders(folder);  // a folder that cannot be made shows itself when the save fails
    return folder;
}

std::string TagStore::finderTagsKey() { return testHooksEnabled() ? "QA.TagsToFinder" : "TagsToFinder"; }

bool TagStore::finderTagsEnabled() { return Defaults::standard().boolValue(finderTagsKey(), false); }

void TagStore::load() {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    try {
        const auto text = readWholeFile(file_);
        if (!text) throw std::runtime_error("unreadable");
        auto json = nlohmann::json::parse(*text);
        File loaded = tagStoreFileFromJson(json);
        if (loaded.groups.empty()) loaded.groups.push_back(TagGroup{"Tags", {}});
        std::lock_guard guard(lock_);
        data_ = std::move(loaded);
    } catch (const std::exception&) {
        // The person's tags are never overwritten by an empty document: the file goes aside, or,
        // when it cannot, nothing is written for the rest of the run.
        if (!setAsideUnreadableCache(file_)) {
            std::lock_guard guard(lock_);
            saveBlocked_ = true;
        }
    }
}

void TagStore::save() {
    std::lock_guard turn(saveTurn_);
    File copy;
    {
        std::lock_guard guard(lock_);
        if (saveBlocked_) {
            throw MCPToolError("the tags could not be saved: " + file_.filename().string() +
                               " would not read and could not be set aside");
        }
        copy = data_;
    }
    if (beforeWrite_) beforeWrite_();
    try {
        makeFolders(file_.parent_path());
        writeFileAtomically(file_, writeJson(tagStoreFileJson(copy), JsonStyle{2, true}) + "\n");
    } catch (const std::exception& error) {
        log("TagStore", "could not save " + file_.string() + ": " + error.what());
        throw MCPToolError(std::string("the tags could not be saved: ") + error.what());
    }
    onMain([] { NotificationCenter::shared().post("didUpdateTags"); });
}

}  // namespace tl
