#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "mcp/MCPTool.h"
#include "metadata/TagStore.h"
#include "px/BinaryPropertyList.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
namespace fs = std::filesystem;

namespace {

void writeXmlList(const fs::path& file, const std::vector<std::string>& entries) {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<array>
)";
    for (const auto& entry : entries) xml += "\t<string>" + entry + "</string>\n";
    writeText(file, xml + "</array>\n</plist>\n");
}

// Pelisound's metadata table with the given (path, tags) rows; a null is written for "<null>".
void writeDatabase(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& rows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE ZPXMETADATASTOREITEM3 (Z_PK INTEGER PRIMARY KEY, ZPATH TEXT, ZTAGS TEXT)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ZPXMETADATASTOREITEM3 (ZPATH, ZTAGS) VALUES (?, ?)", -1, &insert, nullptr);
    for (const auto& [path, tags] : rows) {
        sqlite3_bind_text(insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        if (tags == "<null>") {
            sqlite3_bind_null(insert, 2);
        } else {
            sqlite3_bind_text(insert, 2, tags.c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

std::vector<std::string> groupTags(const TagStore& store, const std::string& name) {
    for (const auto& group : store.groups()) {
        if (group.name == name) return group.tags;
    }
    return {};
}

}  // namespace

TEST(PelisoundTagImport, BringsTheListAndTheDatabaseIntoTheGroupPelisound) {
    TempFolder pelisound;
    TempFolder sounds;
    writeText(sounds / "kick.wav", "x");
    const std::string kick = (sounds / "kick.wav").string();
    const std::string lost = "/nowhere/lost.wav";
    writeXmlList(pelisound / "Tags2", {"kick snare  hat", "Dark", "bad|tag"});
    writeDatabase(pelisound / "Metadata DatabaseV3", {{kick, "kick  Wet"},
                                                      {lost, "dark"},
                                                      {"/only/spaces.wav", "   "},
                                                      {"", "kick"},
                                                      {"/null.wav", "<null>"}});
    TagStore store(pelisound / "tags.json");
    store.newTag("DARK", std::string("Moods"));  // the person's own spelling survives the import
    store.setTags({"DARK"}, {kick});

    const auto result = store.importPelisoundTags(pelisound.path(), std::nullopt);
    EXPECT_EQ(result["list_tags"], 5);  // kick, snare, hat, Dark, bad|tag
    EXPECT_EQ(result["new_tags"], 4);   // kick, snare, hat, Wet
    EXPECT_EQ(result["files"], 2);
    EXPECT_EQ(result["missing"], 1);
    EXPECT_EQ(result["note"], "4 new tags in the list, 2 files tagged (1 of them not on this Mac now)");
    EXPECT_EQ(result["list"], (pelisound / "Tags2").string());
    EXPECT_EQ(result["database"], (pelisound / "Metadata DatabaseV3").string());
    EXPECT_FALSE(result.contains("database_problem"));

    // A tag the database names again is moved to the group's end once more.
    EXPECT_EQ(groupTags(store, "Pelisound"), (std::vector<std::string>{"snare", "hat", "DARK", "kick", "Wet"}));
    EXPECT_TRUE(groupTags(store, "Moods").empty());
    EXPECT_EQ(store.tags(kick), (std::vector<std::string>{"DARK", "kick", "Wet"}));
    EXPECT_EQ(store.tags(lost), (std::vector<std::string>{"DARK"}));
    EXPECT_TRUE(store.tags("/only/spaces.wav").empty());
    ASSERT_TRUE(store.importInfo());
    EXPECT_EQ(store.importInfo()->note, result["note"]);

    // A second run adds nothing twice.
    const auto again = store.importPelisoundTags(pelisound.path(), std::nullopt);
    EXPECT_EQ(again["new_tags"], 0);
    EXPECT_EQ(store.tags(kick), (std::vector<std::string>{"DARK", "kick", "Wet"}));
}

TEST(PelisoundTagImport, ReadsWhatIsThereAndSaysWhatWasNot) {
    TempFolder folder;
    TagStore store(folder / "tags.json");
    store.newTag("mine");
    const std::string before = readText(store.file());

    // Neither file: refused, nothing changes.
    const fs::path listFolder = folder / "empty";
    fs::create_directories(listFolder);
    try {
        store.importPelisoundTags(listFolder, std::nullopt);
        FAIL() << "an import without files went through";
    } catch (const MCPToolError& error) {
        EXPECT_EQ(std::string(error.what()), "no Pelisound tags found — neither " + (listFolder / "Tags2").string() +
                                                 " nor " + (listFolder / "Metadata DatabaseV3").string());
    }
    EXPECT_THROW(store.importPelisoundTags(std::nullopt, std::nullopt), MCPToolError);
    EXPECT_EQ(readText(store.file()), before);

    // A database alone, named by itself: no list tags, files tagged.
    writeDatabase(folder / "meta.db", {{"/a.wav", "pad"}});
    auto result = store.importPelisoundTags(std::nullopt, folder / "meta.db");
    EXPECT_EQ(result["list_tags"], 0);
    EXPECT_EQ(result["files"], 1);
    const auto markedAt = store.importInfo()->at;

    // A binary list beside a file that is no database: the list is taken, the problem reported
    // and the earlier import mark kept.
    px::BinaryPropertyListWriter writer(3);
    const uint64_t item = writer.addString("lead bass");
    writeText(folder / "Tags2", writer.finish(writer.addArray({item})));
    writeText(folder / "broken.db", std::string(4096, 'z'));
    result = store.importPelisoundTags(folder.path(), folder / "broken.db");
    EXPECT_EQ(result["list_tags"], 2);
    EXPECT_TRUE(std::string(result["database_problem"]).starts_with("the metadata database could not be read: "))
        << result.dump();
    EXPECT_EQ(store.importInfo()->at, markedAt);
    EXPECT_EQ(groupTags(store, "Pelisound"), (std::vector<std::string>{"pad", "lead", "bass"}));
}
