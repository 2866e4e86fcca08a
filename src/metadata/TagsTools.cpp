#include "metadata/TagsTools.h"

#include <algorithm>

#include "foundation/ProgramFolders.h"
#include "metadata/TagNames.h"
#include "metadata/TagStore.h"
#include "platform/Defaults.h"
#include "platform/JsonWriter.h"
#include "platform/Notifications.h"

namespace tl::TagsTools {

namespace {

constexpr const char* description =
    "User tags on sounds, as Pelisound had them and more: a vocabulary in groups (a tag can have spaces), put on "
    "files one at a time or in bulk, a Tags heading in the Library's sidebar, a whole-tag search. action list: the "
    "groups, their tags and how many files carry each. files (tag; or tags + all: true): the paths carrying a tag "
    "(or all of several). set (paths, tags): the files' tags become exactly these; add (paths, tags) and remove "
    "(paths, tags) change them; a tag not in the vocabulary joins it (group names where). new (tag, group). rename "
    "(tag, to; change_files: true also changes every file that carries it — the default). delete (tag; change_files: "
    "true takes it off every file — the default). group (name; group_action new | rename (to) | delete — its tags "
    "move to the first group). show (tag): the Library lists the files with it. prune: files gone from disk leave "
    "the store (an unplugged drive's stay). import: Pelisound's Tags2 list and the tags in its metadata database, "
    "once, into a group Pelisound (folder / database for another place). finder_tags: whether tags also go on the "
    "files as Finder tags — the person switches that in Window ▸ Tags…; on is refused.";

nlohmann::json schema() {
    const nlohmann::json text = {{"type", "string"}};
    const nlohmann::json texts = {{"type", "array"}, {"items", {{"type", "string"}}}};
    const nlohmann::json flag = {{"type", "boolean"}};
    return {{"type", "object"},
            {"properties",
             {{"action",
               {{"type", "string"},
                {"enum", {"list", "files", "set", "add", "remove", "new", "rename", "delete", "group", "show", "prune",
                          "import", "finder_tags"}}}},
              {"tag", text},
              {"tags", texts},
              {"paths", texts},
              {"to", text},
              {"group", text},
              {"name", text},
              {"group_action", {{"type", "string"}, {"enum", {"new", "rename", "delete"}}}},
              {"change_files", flag},
              {"all", flag},
              {"on", flag},
              {"folder", text},
              {"database", text}}},
            {"required", {"action"}}};
}

std::optional<std::string> text(const MCPArguments& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> flag(const MCPArguments& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::optional<std::vector<std::string>> texts(const MCPArguments& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : *found) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

// The "tags" array, then the "tag" string.
std::vector<std::string> tagList(const MCPArguments& arguments) {
    auto list = texts(arguments, "tags").value_or(std::vector<std::string>{});
    if (const auto tag = text(arguments, "tag")) list.push_back(*tag);
    return list;
}

std::vector<std::string> pathList(const MCPArguments& arguments) {
    auto list = texts(arguments, "paths");
    if (!list || list->empty()) throw MCPToolError("paths: the files");
    return *list;
}

std::string reply(const nlohmann::json& value) {
    try {
        const std::string written = writeJson(value, JsonStyle{-1, true});
        return written.empty() ? "{}" : written;
    } catch (const std::exception&) {
        return "{}";
    }
}

nlohmann::json files(TagStore& store, const MCPArguments& arguments) {
    const auto tags = tagList(arguments);
    if (tags.empty()) throw MCPToolError("tag: which tag (or tags with all: true)");
    const bool all = flag(arguments, "all") == true;
    std::vector<std::string> paths;
    if (all) {
        paths = store.pathsWithAllTags(tags);
    } else {
        for (const auto& tag : tags) {
            for (auto& path : store.paths(tag)) {
                if (!tagnames::contains(paths, path)) paths.push_back(std::move(path));
            }
        }
        std::sort(paths.begin(), paths.end());
    }
    return {{"tags", tags}, {"all", all}, {"count", paths.size()}, {"paths", paths}};
}

nlohmann::json group(TagStore& store, const MCPArguments& arguments) {
    auto name = text(arguments, "name");
    if (!name) name = text(arguments, "group");
    if (!name) throw MCPToolError("name: the group");
    const std::string action = text(arguments, "group_action").value_or("new");
    if (action == "rename") {
        const auto to = text(arguments, "to");
        if (!to) throw MCPToolError("to: the new name");
        store.renameGroup(*name, *to);
    } else if (action == "delete") {
        store.deleteGroup(*name);
    } else if (const auto tag = text(arguments, "tag")) {
        store.moveTag(*tag, *name);
    } else {
        store.newGroup(*name);
    }
    return store.summary();
}

nlohmann::json show(TagStore& store, const MCPArguments& arguments) {
    const auto asked = text(arguments, "tag");
    const auto stored = asked ? store.existingTag(*asked) : std::nullopt;
    if (!stored) throw MCPToolError("tag: which tag (tags list names them)");
    postNotificationOnMain(showTagInLibraryNotification, nullptr, {{"tag", *stored}});
    return {{"showing", *stored}, {"files", store.paths(*stored).size()}};
}

nlohmann::json finderTags(const MCPArguments& arguments) {
    const auto on = flag(arguments, "on");
    if (on && *on != TagStore::finderTagsEnabled()) {
        // The person decides whether their files are written to; an agent only reads the option.
        if (!testHooksEnabled()) {
            throw MCPToolError(
                "Finder tags are switched on or off by the person, in Window ▸ Tags… (“Also put tags on the files as "
                "Finder tags”) — nothing was changed");
        }
        Defaults::standard().setBool(TagStore::finderTagsKey(), *on);
    }
    return {{"finder_tags", TagStore::finderTagsEnabled()}, {"note", "a change applies to files tagged from now on"}};
}

nlohmann::json act(TagStore& store, const MCPArguments& arguments) {
    const std::string action = text(arguments, "action").value_or("list");
    if (action == "list") return store.summary();
    if (action == "files") return files(store, arguments);
    if (action == "set" || action == "add" || action == "remove") {
        const auto paths = pathList(arguments);
        const auto tags = tagList(arguments);
        if (action == "set") {
            store.setTags(tags, paths);
            return {{"paths", paths.size()}, {"tags", tags}};
        }
        if (action == "add") {
            store.addTags(tags, paths);
            return {{"paths", paths.size()}, {"added", tags}};
        }
        store.removeTags(tags, paths);
        return {{"paths", paths.size()}, {"removed", tags}};
    }
    if (action == "new") {
        const auto tag = text(arguments, "tag");
        if (!tag) throw MCPToolError("tag: the new tag");
        const std::string stored = store.newTag(*tag, text(arguments, "group"));
        return {{"tag", stored}, {"group", store.group(stored).value_or("Tags")}};
    }
    if (action == "rename") {
        const auto tag = text(arguments, "tag");
        const auto to = text(arguments, "to");
        if (!tag || !to) throw MCPToolError("tag and to");
        const int changed = store.renameTag(*tag, *to, flag(arguments, "change_files") != false);
        return {{"tag", *to}, {"files_changed", changed}};
    }
    if (action == "delete") {
        const auto tag = text(arguments, "tag");
        if (!tag) throw MCPToolError("tag: which tag");
        const int changed = store.deleteTag(*tag, flag(arguments, "change_files") != false);
        return {{"deleted", *tag}, {"files_changed", changed}};
    }
    if (action == "group") return group(store, arguments);
    if (action == "show") return show(store, arguments);
    if (action == "prune") {
        const auto [removed, kept] = store.pruneMissingFiles();
        return {{"removed", removed}, {"kept_unplugged", kept}};
    }
    if (action == "import") {
        const auto folder = text(arguments, "folder");
        const auto database = text(arguments, "database");
        return store.importPelisoundTags(folder ? std::optional<std::filesystem::path>(*folder) : std::nullopt,
                                         database ? std::optional<std::filesystem::path>(*database) : std::nullopt);
    }
    if (action == "finder_tags") return finderTags(arguments);
    throw MCPToolError("action: list, files, set, add, remove, new, rename, delete, group, show, prune, import or "
                       "finder_tags");
}

}  // namespace

std::string handle(TagStore& store, const MCPArguments& arguments) {
    const MCPArguments none = nlohmann::json::object();
    return reply(act(store, arguments.is_object() ? arguments : none));
}

MCPToolList tools() {
    return {MCPTool{"tags", description, schema(),
                    [](const MCPArguments& arguments) { return handle(TagStore::shared(), arguments); }}};
}

}  // namespace tl::TagsTools
