#include "metadata/TagStore.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "foundation/ProgramFolders.h"
#include "mcp/GraphemeText.h"
#include "mcp/MCPTool.h"
#include "metadata/TagNames.h"
#include "platform/DateText.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Log.h"

namespace tl {

namespace fs = std::filesystem;
using tagnames::same;

namespace {

constexpr size_t longestName = 64;  // user-perceived characters

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

std::string noTag(const std::string& name) { return "no tag '" + name + "'"; }
std::string noGroup(const std::string& name) { return "no group '" + name + "'"; }

std::vector<TagGroup>::iterator findGroup(std::vector<TagGroup>& groups, const std::string& name) {
    return std::find_if(groups.begin(), groups.end(), [&](const TagGroup& g) { return same(g.name, name); });
}

void removeName(std::vector<std::string>& names, const std::string& name) {
    std::erase_if(names, [&](const std::string& n) { return same(n, name); });
}

}  // namespace

TagStore& TagStore::shared() {
    static TagStore* store = new TagStore();  // never destroyed: read by queues until exit
    return *store;
}

TagStore::TagStore() : TagStore(tagsFolder() / "tags.json") {}

TagStore::TagStore(fs::path file) : file_(std::move(file)) { load(); }

// MARK: reading

std::vector<std::string> TagStore::tags(const std::string& path) const {
    std::lock_guard guard(lock_);
    const auto found = data_.files.find(path);
    return found == data_.files.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> TagStore::allTags() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> all;
    for (const auto& group : data_.groups) all.insert(all.end(), group.tags.begin(), group.tags.end());
    return all;
}

std::vector<TagGroup> TagStore::groups() const {
    std::lock_guard guard(lock_);
    return data_.groups;
}

TagStore::File TagStore::snapshot() const {
    std::lock_guard guard(lock_);
    return data_;
}

std::optional<std::string> TagStore::existingTag(const std::string& name) const {
    const std::string wanted = tagnames::trimmed(name, true);
    if (wanted.empty()) return std::nullopt;
    for (const auto& tag : allTags()) {
        if (same(tag, wanted)) return tag;
    }
    return std::nullopt;
}

std::optional<std::string> TagStore::group(const std::string& tag) const {
    std::lock_guard guard(lock_);
    for (const auto& group : data_.groups) {
        if (tagnames::contains(group.tags, tag)) return group.name;
    }
    return std::nullopt;
}

std::vector<std::string> TagStore::paths(const std::string& tag) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> found;  // the map's order is byte order: ascending by code point
    for (const auto& [path, tags] : data_.files) {
        if (tagnames::contains(tags, tag)) found.push_back(path);
    }
    return found;
}

std::vector<std::string> TagStore::pathsWithAllTags(const std::vector<std::string>& wanted) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> found;
    for (const auto& [path, tags] : data_.files) {
        if (std::all_of(wanted.begin(), wanted.end(), [&](const std::string& t) { return tagnames::contains(tags, t); })) {
            found.push_back(path);
        }
    }
    return found;
}

std::optional<TagStore::ImportInfo> TagStore::importInfo() const {
    std::lock_guard guard(lock_);
    if (!data_.importedPelisoundAt) return std::nullopt;
    return ImportInfo{*data_.importedPelisoundAt, data_.importedPelisoundNote.value_or("")};
}

nlohmann::json TagStore::summary() const {
    const std::vector<TagGroup> vocabulary = groups();
    nlohmann::json groupList = nlohmann::json::array();
    size_t tagCount = 0;
    for (const auto& group : vocabulary) {
        nlohmann::json tagList = nlohmann::json::array();
        for (const auto& tag : group.tags) tagList.push_back({{"name", tag}, {"files", paths(tag).size()}});
        tagCount += group.tags.size();
        groupList.push_back({{"name", group.name}, {"tags", tagList}});
    }
    nlohmann::json reply = {{"groups", groupList},
                            {"tags", tagCount},
                            {"file", file_.string()},
                            {"finder_tags", finderTagsEnabled()}};
    {
        std::lock_guard guard(lock_);
        reply["files"] = data_.files.size();
    }
    if (const auto info = importInfo()) reply["imported_pelisound"] = {{"at", iso8601Text(info->at)}, {"note", info->note}};
    return reply;
}

std::vector<TagStore::SearchTerm> TagStore::searchTerms(const std::string& text) {
    std::vector<SearchTerm> terms;
    std::string current;
    bool quoted = false;
    auto finish = [&] {
        SearchTerm term{current, false};
        current.clear();
        if (term.text.starts_with('#')) {
            term.text.erase(0, 1);
            term.isTag = true;
        } else if (term.text.size() >= 4 && same(term.text.substr(0, 4), "tag:")) {
            term.text.erase(0, 4);
            term.isTag = true;
        }
        if (term.text.size() > 1 && term.text.front() == '"' && term.text.back() == '"') {
            term.text = term.text.substr(1, term.text.size() - 2);
        }
        if (!term.text.empty()) terms.push_back(std::move(term));
    };
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            current += c;
        } else if (c == ' ' && !quoted) {
            finish();
        } else {
            current += c;
        }
    }
    finish();
    return terms;
}

std::vector<std::string> TagStore::uniqueTags(const std::vector<std::string>& tags) {
    std::vector<std::string> kept;
    for (const auto& tag : tags) {
        if (!tagnames::contains(kept, tag)) kept.push_back(tag);
    }
    return kept;
}

// MARK: the vocabulary

std::optional<std::string> TagStore::newTagRefusal(const std::string& name) {
    const std::string trimmed = tagnames::trimmed(name, true);
    if (trimmed.empty() || graphemeCount(trimmed) > longestName) return "a tag is 1 to 64 characters";
    // "|" and "#" mark tags in a search text; "tag:" does too, in exactly this spelling.
    if (trimmed.find_first_of("|#") != std::string::npos || trimmed.starts_with("tag:")) {
        return "a tag cannot contain | or # (they mark tags in a search)";
    }
    return std::nullopt;
}

std::string TagStore::newTag(const std::string& name, const std::optional<std::string>& group) {
    if (const auto refusal = newTagRefusal(name)) throw MCPToolError(*refusal);
    const std::string trimmed = tagnames::trimmed(name, true);
    if (const auto stored = existingTag(trimmed)) {
        if (group) moveTag(*stored, *group);
        return *stored;
    }
    {
        std::lock_guard guard(lock_);
        const std::string target = group.value_or("Tags");
        const auto found = findGroup(data_.groups, target);
        if (found != data_.groups.end()) {
            found->tags.push_back(trimmed);
        } else {
            data_.groups.push_back(TagGroup{target, {trimmed}});
        }
    }
    save();
    return trimmed;
}

void TagStore::moveTag(const std::string& tag, const std::string& group) {
    const auto stored = existingTag(tag);
    if (!stored) throw MCPToolError(noTag(tag));
    const std::string target = tagnames::trimmed(group, false);
    if (target.empty()) throw MCPToolError("a group needs a name");
    {
        std::lock_guard guard(lock_);
        for (auto& g : data_.groups) removeName(g.tags, *stored);
        const auto found = findGroup(data_.groups, target);
        if (found != data_.groups.end()) {
            found->tags.push_back(*stored);
        } else {
            data_.groups.push_back(TagGroup{target, {*stored}});
        }
    }
    save();
}

void TagStore::newGroup(const std::string& name) {
    const std::string trimmed = tagnames::trimmed(name, false);
    if (trimmed.empty() || graphemeCount(trimmed) > longestName) throw MCPToolError("a group is 1 to 64 characters");
    {
        std::lock_guard guard(lock_);
        if (findGroup(data_.groups, trimmed) == data_.groups.end()) data_.groups.push_back(TagGroup{trimmed, {}});
    }
    save();
}

void TagStore::renameGroup(const std::string& name, const std::string& to) {
    const std::string trimmed = tagnames::trimmed(to, false);
    if (trimmed.empty()) throw MCPToolError("a group needs a name");
    {
        std::lock_guard guard(lock_);
        auto& groups = data_.groups;
        const auto renamed = findGroup(groups, name);
        if (renamed == groups.end()) throw MCPToolError(noGroup(name));
        const auto other = findGroup(groups, trimmed);
        if (other != groups.end() && other != renamed) {
            // Renaming onto another group merges the two; the other keeps its name and place.
            other->tags.insert(other->tags.end(), renamed->tags.begin(), renamed->tags.end());
            groups.erase(renamed);
        } else {
            renamed->name = trimmed;
        }
    }
    save();
}

void TagStore::deleteGroup(const std::string& name) {
    {
        std::lock_guard guard(lock_);
        auto& groups = data_.groups;
        const auto found = findGroup(groups, name);
        if (found == groups.end()) throw MCPToolError(noGroup(name));
        if (groups.size() < 2) throw MCPToolError("the last group stays");
        const std::vector<std::string> orphans = found->tags;
        groups.erase(found);
        groups.front().tags.insert(groups.front().tags.end(), orphans.begin(), orphans.end());
    }
    save();
}

int TagStore::renameTag(const std::string& tag, const std::string& to, bool changeFiles) {
    const auto stored = existingTag(tag);
    if (!stored) throw MCPToolError(noTag(tag));
    const std::string name = tagnames::trimmed(to, true);
    if (name.empty() || graphemeCount(name) > longestName || name.find_first_of("|#") != std::string::npos) {
        throw MCPToolError("a tag is 1 to 64 characters, without | or #");
    }
    if (const auto clash = existingTag(name); clash && !same(*clash, *stored)) {
        throw MCPToolError("there is a tag '" + *clash + "' already — delete one or give the files the other");
    }
    int changed = 0;
    std::vector<std::string> mirrored;
    {
        std::lock_guard guard(lock_);
        for (auto& group : data_.groups) {
            for (auto& t : group.tags) {
                if (same(t, *stored)) t = name;
            }
        }
        if (changeFiles) {
            for (auto& [path, tags] : data_.files) {
                if (!tagnames::contains(tags, *stored)) continue;
                for (auto& t : tags) {
                    if (same(t, *stored)) t = name;
                }
                tags = uniqueTags(tags);
                ++changed;
            }
            for (const auto& [path, tags] : data_.files) {
                if (std::find(tags.begin(), tags.end(), name) != tags.end()) mirrored.push_back(path);
            }
        }
    }
    saveAndMirror(mirrored);
    return changed;
}

int TagStore::deleteTag(const std::string& tag, bool fromFiles) {
    const auto stored = existingTag(tag);
    if (!stored) throw MCPToolError(noTag(tag));
    std::vector<std::string> mirrored;
    {
        std::lock_guard guard(lock_);
        for (auto& group : data_.groups) removeName(group.tags, *stored);
        if (fromFiles) {
            for (auto entry = data_.files.begin(); entry != data_.files.end();) {
                if (!tagnames::contains(entry->second, *stored)) {
                    ++entry;
                    continue;
                }
                mirrored.push_back(entry->first);
                removeName(entry->second, *stored);
                entry = entry->second.empty() ? data_.files.erase(entry) : std::next(entry);
            }
        }
    }
    saveAndMirror(mirrored);
    return static_cast<int>(mirrored.size());
}

// MARK: the files

std::vector<std::string> TagStore::madeTags(const std::vector<std::string>& tags) {
    std::vector<std::string> names;
    for (const auto& tag : tags) names.push_back(newTag(tag));
    return names;
}

void TagStore::setTags(const std::vector<std::string>& tags, const std::vector<std::string>& paths) {
    const auto names = uniqueTags(madeTags(tags));
    {
        std::lock_guard guard(lock_);
        for (const auto& path : paths) {
            if (names.empty()) {
                data_.files.erase(path);
            } else {
                data_.files[path] = names;
            }
        }
    }
    saveAndMirror(paths);
}

void TagStore::addTags(const std::vector<std::string>& tags, const std::vector<std::string>& paths) {
    const auto names = madeTags(tags);
    if (names.empty()) return;
    {
        std::lock_guard guard(lock_);
        for (const auto& path : paths) {
            auto list = data_.files[path];
            list.insert(list.end(), names.begin(), names.end());
            data_.files[path] = uniqueTags(list);
        }
    }
    saveAndMirror(paths);
}

void TagStore::removeTags(const std::vector<std::string>& tags, const std::vector<std::string>& paths) {
    {
        std::lock_guard guard(lock_);
        for (const auto& path : paths) {
            const auto entry = data_.files.find(path);
            if (entry == data_.files.end()) continue;
            std::erase_if(entry->second, [&](const std::string& t) { return tagnames::contains(tags, t); });
            if (entry->second.empty()) data_.files.erase(entry);
        }
    }
    saveAndMirror(paths);
}

void TagStore::moveFile(const std::string& from, const std::string& to) {
    if (from == to) return;
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        auto carry = [&](std::map<std::string, std::vector<std::string>>& map) {
            changed = changed || map.contains(to);
            const auto old = map.find(from);
            if (old == map.end()) {
                map.erase(to);
                return;
            }
            auto list = std::move(old->second);
            map.erase(old);
            map[to] = std::move(list);
            changed = true;
        };
        carry(data_.files);
        if (data_.finderWritten) {
            carry(*data_.finderWritten);
            if (data_.finderWritten->empty()) data_.finderWritten.reset();
        }
    }
    if (!changed) return;
    try {
        save();
    } catch (const std::exception&) {
        // A rename has already happened on disk; the failure is logged by save() and the moved
        // entry stays in memory for the next save.
    }
}

std::pair<int, int> TagStore::pruneMissingFiles() {
    std::vector<std::string> candidates;
    {
        std::lock_guard guard(lock_);
        for (const auto& [path, tags] : data_.files) candidates.push_back(path);
    }
    int removed = 0;
    int kept = 0;
    std::vector<std::string> gone;
    for (const auto& path : candidates) {
        if (fileExists(path)) continue;
        if (!isOnMountedVolume(path)) {
            ++kept;  // its drive is unplugged; the file may well come back
            continue;
        }
        gone.push_back(path);
    }
    {
        std::lock_guard guard(lock_);
        for (const auto& path : gone) {
            removed += static_cast<int>(data_.files.erase(path));
            if (data_.finderWritten) {
                data_.finderWritten->erase(path);
                if (data_.finderWritten->empty()) data_.finderWritten.reset();
            }
        }
    }
    if (removed > 0) save();
    return {removed, kept};
}

// MARK: mirroring

void TagStore::saveAndMirror(const std::vector<std::string>& paths) {
    std::exception_ptr failure;
    try {
        save();
    } catch (const MCPToolError&) {
        failure = std::current_exception();
    }
    if (!paths.empty()) mirrorFinderTags(paths);
    if (failure) std::rethrow_exception(failure);
}

void TagStore::mirrorFinderTags(const std::vector<std::string>& paths) {
    if (!finderTagsEnabled()) return;
    for (const auto& path : paths) {
        // Only a whole path names one file; a relative one would land wherever the process runs.
        if (!fs::path(path).is_absolute() || !fileExists(path)) continue;
        std::vector<std::string> current;
        try {
            current = ExtendedAttributes::tags(path);
        } catch (const std::exception&) {
            continue;  // unreadable: the file is skipped and its record left as it was
        }
        // A comma separates the names in the attribute, so a tag holding one is not mirrored.
        std::vector<std::string> mine;
        for (auto& tag : tags(path)) {
            if (tag.find(',') == std::string::npos) mine.push_back(std::move(tag));
        }
        std::vector<std::string> written;
        {
            std::lock_guard guard(lock_);
            if (data_.finderWritten) {
                const auto entry = data_.finderWritten->find(path);
                if (entry != data_.finderWritten->end()) written = entry->second;
            }
        }
        std::vector<std::string> stale;
        for (const auto& t : written) {
            if (!tagnames::contains(mine, t)) stale.push_back(t);
        }
        std::vector<std::string> next;
        for (const auto& t : current) {
            if (!tagnames::contains(stale, t)) next.push_back(t);
        }
        std::vector<std::string> added;
        for (const auto& t : mine) {
            if (!tagnames::contains(next, t)) added.push_back(t);
        }
        next.insert(next.end(), added.begin(), added.end());
        if (next != current) {
            try {
                ExtendedAttributes::setTags(path, next);
            } catch (const std::exception&) {
                continue;  // a file system without user attributes, or a read-only file
            }
        }
        std::vector<std::string> record;
        for (const auto& t : written) {
            if (tagnames::contains(mine, t)) record.push_back(t);
        }
        record.insert(record.end(), added.begin(), added.end());
        record = uniqueTags(record);
        std::lock_guard guard(lock_);
        if (!record.empty()) {
            if (!data_.finderWritten) data_.finderWritten.emplace();
            (*data_.finderWritten)[path] = std::move(record);
        } else if (data_.finderWritten) {
            data_.finderWritten->erase(path);
            if (data_.finderWritten->empty()) data_.finderWritten.reset();
        }
    }
    save();
}

}  // namespace tl
