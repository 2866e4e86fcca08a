// The tags tool as agents meet it: through the catalogue the server serves, one call after
// another on the shared tag store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/ToolCatalogue.h"
#include "metadata/TagStore.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

using nlohmann::json;
using namespace tl;
using namespace tl::test;

namespace {

std::string call(const MCPTool& tool, const json& arguments) {
    try {
        return tool.handler(arguments);
    } catch (const MCPToolError& e) {
        return std::string("error: ") + e.what();
    }
}

}  // namespace

TEST(TagsTool, AnswersEveryActionThroughTheCatalogue) {
    const MCPToolList catalogue = assembleToolCatalogue();
    const MCPTool* tool = findTool(catalogue, "tags");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->inputSchema["required"], json({"action"}));
    EXPECT_EQ(tool->inputSchema["properties"]["action"]["enum"].size(), 13u);
    TempFolder folder;
    writeText(folder / "a.wav", "x");
    writeText(folder / "b.wav", "x");
    const std::string a = (folder / "a.wav").string();
    const std::string b = (folder / "b.wav").string();
    const std::string gone = (folder / "gone.wav").string();

    std::vector<std::string> shown;
    const Observation showing = NotificationCenter::shared().observe("showTagInLibrary", [&](const Notification& n) {
        shown.push_back(std::any_cast<std::string>(n.userInfo.at("tag")));
    });

    // Calls run in order on one store. An expected object lists the keys the reply must carry
    // with those values; an expected string is the error sentence.
    struct Case { const char* name; json arguments; json expected; };
    const Case cases[] = {
        {"no action lists", json::object(), {{"tags", 0}, {"files", 0}, {"finder_tags", false}}},
        {"set", {{"action", "set"}, {"paths", {a, b}}, {"tags", {"Kick"}}, {"tag", "dark"}},
         {{"paths", 2}, {"tags", {"Kick", "dark"}}}},
        {"add", {{"action", "add"}, {"paths", {a, gone}}, {"tag", "Snare"}}, {{"paths", 2}, {"added", {"Snare"}}}},
        {"files of either tag", {{"action", "files"}, {"tag", "kick"}, {"tags", {"Snare"}}},
         {{"tags", {"Snare", "kick"}}, {"all", false}, {"count", 3}, {"paths", {a, b, gone}}}},
        {"files of both tags", {{"action", "files"}, {"tag", "kick"}, {"tags", {"Snare"}}, {"all", true}},
         {{"count", 1}, {"paths", {a}}}},
        {"remove", {{"action", "remove"}, {"paths", {b}}, {"tags", {"DARK"}}}, {{"paths", 1}, {"removed", {"DARK"}}}},
        {"set nothing", {{"action", "set"}, {"paths", {b}}, {"tags", json::array()}}, {{"tags", json::array()}}},
        {"new into a group", {{"action", "new"}, {"tag", " Hat "}, {"group", "Drums"}}, {{"tag", "Hat"}, {"group", "Drums"}}},
        {"new without group", {{"action", "new"}, {"tag", "pad"}}, {{"tag", "pad"}, {"group", "Tags"}}},
        {"rename in the vocabulary only", {{"action", "rename"}, {"tag", "dark"}, {"to", "Dusk"}, {"change_files", false}},
         {{"tag", "Dusk"}, {"files_changed", 0}}},
        {"rename with files", {{"action", "rename"}, {"tag", "snare"}, {"to", "Clap"}}, {{"tag", "Clap"}, {"files_changed", 2}}},
        {"group moves a tag", {{"action", "group"}, {"name", "Perc"}, {"tag", "clap"}}, {{"tags", 5}}},
        {"group rename", {{"action", "group"}, {"group", "Perc"}, {"group_action", "rename"}, {"to", "Hits"}},
         {{"groups", {{{"name", "Tags"}, {"tags", {{{"name", "Kick"}, {"files", 1}}, {{"name", "Dusk"}, {"files", 0}},
                                                 {{"name", "pad"}, {"files", 0}}}}},
                      {{"name", "Drums"}, {"tags", {{{"name", "Hat"}, {"files", 0}}}}},
                      {{"name", "Hits"}, {"tags", {{{"name", "Clap"}, {"files", 2}}}}}}}}},
        {"show in another case", {{"action", "show"}, {"tag", "CLAP"}}, {{"showing", "Clap"}, {"files", 2}}},
        {"delete", {{"action", "delete"}, {"tag", "kick"}}, {{"deleted", "kick"}, {"files_changed", 1}}},
        {"prune", {{"action", "prune"}}, {{"removed", 1}, {"kept_unplugged", 0}}},
        {"finder_tags as it is", {{"action", "finder_tags"}, {"on", false}},
         {{"finder_tags", false}, {"note", "a change applies to files tagged from now on"}}},
        {"import from a named folder without files", {{"action", "import"}, {"folder", folder.path().string()}},
         "no Pelisound tags found — neither " + (folder / "Tags2").string() + " nor " +
             (folder / "Metadata DatabaseV3").string()},
        {"finder_tags change", {{"action", "finder_tags"}, {"on", true}},
         "Finder tags are switched on or off by the person, in Window ▸ Tags… (“Also put tags on the files as Finder "
         "tags”) — nothing was changed"},
        {"files without tag", {{"action", "files"}, {"tags", "Kick"}}, "tag: which tag (or tags with all: true)"},
        {"set without paths", {{"action", "set"}, {"paths", json::array()}, {"tag", "x"}}, "paths: the files"},
        {"add with paths of another type", {{"action", "add"}, {"paths", a}, {"tag", "x"}}, "paths: the files"},
        {"new without tag", {{"action", "new"}, {"tag", 3}}, "tag: the new tag"},
        {"rename without to", {{"action", "rename"}, {"tag", "pad"}}, "tag and to"},
        {"delete without tag", {{"action", "delete"}}, "tag: which tag"},
        {"group without name", {{"action", "group"}}, "name: the group"},
        {"group rename without to", {{"action", "group"}, {"name", "Hits"}, {"group_action", "rename"}}, "to: the new name"},
        {"show an unknown tag", {{"action", "show"}, {"tag", "nope"}}, "tag: which tag (tags list names them)"},
        {"unknown action", {{"action", "tidy"}},
         "action: list, files, set, add, remove, new, rename, delete, group, show, prune, import or finder_tags"},
        {"a store refusal passes through", {{"action", "new"}, {"tag", "a|b"}},
         "a tag cannot contain | or # (they mark tags in a search)"},
        {"the last group stays", {{"action", "group"}, {"name", "tags"}, {"group_action", "delete"}}, json::object()},
        {"", {{"action", "group"}, {"name", "drums"}, {"group_action", "delete"}}, json::object()},
        {"", {{"action", "group"}, {"name", "hits"}, {"group_action", "delete"}}, "the last group stays"},
        {"renaming onto another tag", {{"action", "rename"}, {"tag", "pad"}, {"to", "HAT"}},
         "there is a tag 'Hat' already — delete one or give the files the other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = call(*tool, c.arguments);
        if (c.expected.is_string()) {
            EXPECT_EQ(answer, "error: " + c.expected.get<std::string>());
            continue;
        }
        ASSERT_FALSE(answer.starts_with("error: ")) << answer;
        EXPECT_EQ(answer.find('\n'), std::string::npos);  // compact
        const json reply = json::parse(answer);
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(reply[key], value) << key << " in " << answer;
    }
    drainMainQueue();
    EXPECT_EQ(shown, std::vector<std::string>{"Clap"});
    const std::string listed = call(*tool, {{"action", "list"}});
    EXPECT_NE(listed.find("\\/Tonalith\\/Tags\\/tags.json"), std::string::npos) << listed;  // "/" escaped
}
