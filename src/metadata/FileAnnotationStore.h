#pragma once
// The user's own rating (none, or one to five stars) and free-text comment of each sound file,
// kept in one JSON file, FileAnnotations.json in the program's data folder, keyed by the file's
// standardized path (symbolic links not resolved). The file is read once, when the store is made;
// every change rewrites it whole and then posts "FileAnnotationStoreDidChange" on the main thread.
// A file that does not decode is renamed aside, never overwritten; a save that cannot be written
// is logged and answers false, and no change is announced for it. Meant for the main thread; a
// lock keeps calls from other threads safe, and saves run one at a time.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tl {

struct FileAnnotation {
    int64_t rating = 0;  // 0 = none, 1 to 5 stars; writers clamp before storing
    std::string comment;
    // The exact text the program last wrote into the file's comment attribute; absent when its
    // last comment change wrote nothing.
    std::optional<std::string> writtenFinderComment;

    bool operator==(const FileAnnotation&) const = default;
};
void to_json(nlohmann::json&, const FileAnnotation&);
void from_json(const nlohmann::json&, FileAnnotation&);  // throws tl::Error on bad input

using FileAnnotationMap = std::map<std::string, FileAnnotation>;

inline constexpr const char* fileAnnotationStoreDidChange = "FileAnnotationStoreDidChange";

class FileAnnotationStore {
public:
    static FileAnnotationStore& shared();

    // A store on the given file, or on the default location; loads the map at once.
    explicit FileAnnotationStore(std::optional<std::filesystem::path> fileURL = std::nullopt);

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // Rating 0, an empty comment and no written comment for a file without an entry.
    FileAnnotation annotation(const std::filesystem::path& url) const;
    // Rating 0 with an empty comment removes the entry; anything else replaces it. Then saves;
    // the answer is the save's.
    bool setAnnotation(FileAnnotation annotation, const std::filesystem::path& url);
    // Writes the whole map atomically; posts the change notification when the write succeeded.
    bool save();

    FileAnnotationMap map() const;
    // Replaces the map in memory; the caller saves.
    void setMap(FileAnnotationMap map);
    // Carries a renamed or moved file's entry to its new path and saves; false (and nothing
    // saved) when the old path has no entry.
    bool moveAnnotation(const std::filesystem::path& from, const std::filesystem::path& to);

    // The key an URL is filed under: its path with "." and ".." removed and no trailing slash.
    static std::string key(const std::filesystem::path& url);
    static std::filesystem::path defaultFileURL();

private:
    void load();

    std::filesystem::path fileURL_;
    mutable std::mutex lock_;  // guards map_ and saveBlocked_
    std::mutex saveTurn_;      // held by a save from its snapshot until the file is in place
    FileAnnotationMap map_;
    // Set when a file that would not decode could not be renamed aside: it is never overwritten.
    bool saveBlocked_ = false;
};

// The rating of one file changed by a person or an agent: clamped to 0...5, comment kept.
bool setFileRating(const std::filesystem::path& url, int64_t rating);

// The comment of one file changed by an editor: the text trimmed, mirrored into the file's
// comment attribute when that is safe (`shown` is what the editor showed when editing began;
// nothing for an agent), and stored with what was written.
bool changeFileComment(const std::filesystem::path& url, const std::string& entered,
                       const std::optional<std::string>& shown);

// The comment an editor offers: the stored one, or else the file's current comment attribute.
std::string commentForEditing(const std::filesystem::path& url);

}  // namespace tl
