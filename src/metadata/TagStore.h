#pragma once
// The process-wide store of the user's tags: a vocabulary of tag names in named groups, and the
// ordered tags on each file, keyed by the path exactly as the caller gives it. The whole document
// lives in memory and is rewritten to tags.json after every change; "didUpdateTags" follows each
// save that reached the disk. When the person turns the option on, each file's tags are mirrored
// to its file-manager tags (the user.xdg.tags attribute), and only tags the store wrote itself are
// ever taken off again.
//
// Any thread. One lock guards the document; it is held only while a step reads or changes it,
// never during file work. Saves run one at a time, each taking its snapshot inside its turn, so
// an older snapshot never lands on disk after a newer one. Tag and group names compare without
// regard to case; a stored name keeps its spelling. Refusals throw MCPToolError with the sentence
// a person or agent reads; a save that fails throws one too, after the change was kept in memory.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tl {

// Asks the Library list to show the sounds carrying a tag ({"tag": name}); posted by the Tags
// window and by the tags tool.
inline constexpr const char* showTagInLibraryNotification = "showTagInLibrary";

struct TagGroup {
    std::string name;
    std::vector<std::string> tags;  // the person's order
    bool operator==(const TagGroup&) const = default;
};

class TagStore {
public:
    using Clock = std::chrono::system_clock;

    // The persistent document, tags.json.
    struct File {
        std::vector<TagGroup> groups{TagGroup{"Tags", {}}};  // display order; never empty in memory
        std::map<std::string, std::vector<std::string>> files;
        std::optional<Clock::time_point> importedPelisoundAt;
        std::optional<std::string> importedPelisoundNote;
        // The file-manager tags the store itself put on each file; absent when it would be empty.
        std::optional<std::map<std::string, std::vector<std::string>>> finderWritten;
    };

    // One piece of a search text; a tag term matches whole tags only.
    struct SearchTerm {
        std::string text;
        bool isTag = false;
        bool operator==(const SearchTerm&) const = default;
    };

    struct ImportInfo {
        Clock::time_point at;
        std::string note;
    };

    static TagStore& shared();

    // A store over its own tags.json (tests); loads at once.
    explicit TagStore(std::filesystem::path file);
    TagStore(const TagStore&) = delete;
    TagStore& operator=(const TagStore&) = delete;

    // The documents base + "Tonalith/Tags" (the QA folder under test hooks), created on each call.
    static std::filesystem::path tagsFolder();
    // "TagsToFinder", or "QA.TagsToFinder" under test hooks; a Bool in the user defaults.
    static std::string finderTagsKey();
    static bool finderTagsEnabled();

    const std::filesystem::path& file() const { return file_; }

    // Reading.
    std::vector<std::string> tags(const std::string& path) const;
    std::vector<std::string> allTags() const;
    std::vector<TagGroup> groups() const;
    std::optional<std::string> existingTag(const std::string& name) const;
    std::optional<std::string> group(const std::string& tag) const;
    std::vector<std::string> paths(const std::string& tag) const;
    std::vector<std::string> pathsWithAllTags(const std::vector<std::string>& tags) const;
    std::optional<ImportInfo> importInfo() const;
    nlohmann::json summary() const;
    static std::vector<SearchTerm> searchTerms(const std::string& text);
    // A copy of the whole document, as the next save would write it.
    File snapshot() const;

    // The vocabulary.
    std::string newTag(const std::string& name, const std::optional<std::string>& group = std::nullopt);
    void moveTag(const std::string& tag, const std::string& group);
    void newGroup(const std::string& name);
    void renameGroup(const std::string& name, const std::string& to);
    void deleteGroup(const std::string& name);
    int renameTag(const std::string& tag, const std::string& to, bool changeFiles);
    int deleteTag(const std::string& tag, bool fromFiles);

    // The files.
    void setTags(const std::vector<std::string>& tags, const std::vector<std::string>& paths);
    void addTags(const std::vector<std::string>& tags, const std::vector<std::string>& paths);
    void removeTags(const std::vector<std::string>& tags, const std::vector<std::string>& paths);
    // Carries a renamed or moved file's tags to its new path. Never throws: a failed save is logged.
    void moveFile(const std::string& from, const std::string& to);
    // Forgets files that are gone; those on a drive that is not mounted stay. (removed, kept)
    std::pair<int, int> pruneMissingFiles();

    // Brings in the earlier product Pelisound's tag list ("Tags2" in `folder`) and the tags of its
    // metadata database (`database`, else "Metadata DatabaseV3" in `folder`), into the group
    // "Pelisound". Only the files named are read. Returns the result the tool replies with.
    nlohmann::json importPelisoundTags(const std::optional<std::filesystem::path>& folder,
                                       const std::optional<std::filesystem::path>& database);

    // Writes the document; throws MCPToolError when it could not (nothing is announced then).
    void save();
    void mirrorFinderTags(const std::vector<std::string>& paths);

    // Tests: runs inside each save between taking the snapshot and writing it.
    void setBeforeWriteForTesting(std::function<void()> hook) { beforeWrite_ = std::move(hook); }

    // The list without later names equal to an earlier one ignoring case.
    static std::vector<std::string> uniqueTags(const std::vector<std::string>& tags);

private:
    TagStore();
    // Why a new tag of this name would be refused; nothing when it would be taken.
    static std::optional<std::string> newTagRefusal(const std::string& name);
    void load();
    // The stored names for the given ones, made where missing; the first refusal is thrown.
    std::vector<std::string> madeTags(const std::vector<std::string>& tags);
    // Saves, mirrors, then passes a save failure on.
    void saveAndMirror(const std::vector<std::string>& paths);
    void applyImportedFile(const std::string& path, const std::vector<std::string>& names);

    std::filesystem::path file_;
    mutable std::mutex lock_;  // guards data_ and saveBlocked_
    File data_;
    bool saveBlocked_ = false;
    std::mutex saveTurn_;  // one save at a time, from its snapshot until the file is in place
    std::function<void()> beforeWrite_;
};

// The document as tags.json holds it (sorted keys; dates in seconds since 2001-01-01 UTC).
nlohmann::json tagStoreFileJson(const TagStore::File& file);
// Throws std::runtime_error when "groups" or "files" is missing or any value has the wrong type.
TagStore::File tagStoreFileFromJson(const nlohmann::json& json);

}  // namespace tl
