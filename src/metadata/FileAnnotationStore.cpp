#include "metadata/FileAnnotationStore.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/SafeWrite.h"
#include "metadata/FinderComment.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"
#include "platform/Notifications.h"

namespace tl {
namespace fs = std::filesystem;
namespace {

std::string trimmedText(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

void to_json(nlohmann::json& json, const FileAnnotation& annotation) {
    json = {{"rating", annotation.rating}, {"comment", annotation.comment}};
    if (annotation.writtenFinderComment) json["writtenFinderComment"] = *annotation.writtenFinderComment;
}

void from_json(const nlohmann::json& json, FileAnnotation& annotation) {
    if (!json.is_object()) throw Error("An annotation is not a JSON object");
    const auto rating = json.find("rating");
    const auto comment = json.find("comment");
    if (rating == json.end() || !rating->is_number_integer()) throw Error("An annotation has no whole-number rating");
    if (comment == json.end() || !comment->is_string()) throw Error("An annotation has no comment text");
    annotation.rating = rating->get<int64_t>();
    annotation.comment = comment->get<std::string>();
    annotation.writtenFinderComment.reset();
    if (const auto written = json.find("writtenFinderComment"); written != json.end()) {
        if (!written->is_string()) throw Error("An annotation's written comment is not text");
        annotation.writtenFinderComment = written->get<std::string>();
    }
}

FileAnnotationStore& FileAnnotationStore::shared() {
    static FileAnnotationStore* store = new FileAnnotationStore();  // never destroyed
    return *store;
}

fs::path FileAnnotationStore::defaultFileURL() {
    fs::path folder = folders::applicationSupport();
    if (!makeFolders(folder)) {
        folder = folders::temporary() / "Tonalith";
        makeFolders(folder);  // a failure shows when the file is saved
    }
    return folder / "FileAnnotations.json";
}

FileAnnotationStore::FileAnnotationStore(std::optional<fs::path> fileURL)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultFileURL()) {
    load();
}

std::string FileAnnotationStore::key(const fs::path& url) { return folders::standardized(url).string(); }

void FileAnnotationStore::load() {
    std::error_code error;
    const fs::file_status status = fs::status(fileURL_, error);
    if (!fs::exists(status)) return;
    if (!fs::is_regular_file(status)) {
        // Something else stands in the file's place; leave it alone and write nothing over it.
        log("FileAnnotationStore", fileURL_.string() + " is not a file; annotations will not be saved");
        saveBlocked_ = true;
        return;
    }
    try {
        const auto bytes = readWholeFile(fileURL_);
        const auto parsed = bytes ? parseJson(*bytes) : std::nullopt;
        if (!parsed || !parsed->is_object()) throw Error("not a JSON object");
        map_ = parsed->get<FileAnnotationMap>();
        return;
    } catch (const std::exception&) {
        map_.clear();
    }
    // A damaged file still holds the person's ratings and comments: keep it aside for recovery
    // instead of letting the next save replace it with what this run knows.
    if (!setAsideUnreadableCache(fileURL_)) saveBlocked_ = true;
}

FileAnnotation FileAnnotationStore::annotation(const fs::path& url) const {
    const std::string path = key(url);
    std::lock_guard guard(lock_);
    const auto found = map_.find(path);
    return found == map_.end() ? FileAnnotation{} : found->second;
}

bool FileAnnotationStore::setAnnotation(FileAnnotation annotation, const fs::path& url) {
    const std::string path = key(url);
    {
        std::lock_guard guard(lock_);
        if (annotation.rating == 0 && annotation.comment.empty())
            map_.erase(path);
        else
            map_[path] = std::move(annotation);
    }
    return save();
}

bool FileAnnotationStore::save() {
    // One save at a time, each taking its snapshot inside its turn, so an older map never lands
    // on disk after a newer one.
    std::lock_guard turn(saveTurn_);
    FileAnnotationMap snapshot;
    bool blocked = false;
    {
        std::lock_guard guard(lock_);
        snapshot = map_;
        blocked = saveBlocked_;
    }
    if (blocked) {
        log("FileAnnotationStore", "Not saved: " + fileURL_.filename().string() +
                                       " would not decode and could not be set aside");
        return false;
    }
    try {
        const nlohmann::json json = snapshot;
        writeFileAtomically(fileURL_, writeJson(json, {.indent = -1, .escapeSlash = true}));
    } catch (const std::exception& error) {
        log("FileAnnotationStore", std::string("Could not save ") + fileURL_.string() + ": " + error.what());
        return false;
    }
    postNotificationOnMain(fileAnnotationStoreDidChange);
    return true;
}

FileAnnotationMap FileAnnotationStore::map() const {
    std::lock_guard guard(lock_);
    return map_;
}

void FileAnnotationStore::setMap(FileAnnotationMap map) {
    std::lock_guard guard(lock_);
    map_ = std::move(map);
}

bool FileAnnotationStore::moveAnnotation(const fs::path& from, const fs::path& to) {
    const std::string oldKey = key(from);
    const std::string newKey = key(to);
    {
        std::lock_guard guard(lock_);
        const auto found = map_.find(oldKey);
        if (found == map_.end()) return false;
        FileAnnotation moved = std::move(found->second);
        map_.erase(found);
        map_[newKey] = std::move(moved);
    }
    return save();
}

bool setFileRating(const fs::path& url, int64_t rating) {
    FileAnnotationStore& store = FileAnnotationStore::shared();
    FileAnnotation changed = store.annotation(url);
    changed.rating = std::clamp<int64_t>(rating, 0, 5);
    return store.setAnnotation(std::move(changed), url);
}

bool changeFileComment(const fs::path& url, const std::string& entered, const std::optional<std::string>& shown) {
    FileAnnotationStore& store = FileAnnotationStore::shared();
    const FileAnnotation old = store.annotation(url);
    const std::string comment = trimmedText(entered);
    const auto written = writeFinderComment(comment, url, old.writtenFinderComment, shown);
    return store.setAnnotation({old.rating, comment, written}, url);
}

std::string commentForEditing(const fs::path& url) {
    const std::string stored = FileAnnotationStore::shared().annotation(url).comment;
    return stored.empty() ? currentFinderComment(url) : stored;
}

}  // namespace tl
