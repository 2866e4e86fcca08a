#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/DuplicateTools.h"
#include "mcp/MCPTool.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace tl;

TEST(DuplicateTools, ReportsTheCopiesUnderAFolderAsSortedJson) {
    test::TempFolder folder;
    fs::create_directories(folder / "kit");
    const std::string body(4096, 'k');
    test::writeText(folder / "kit/kick.wav", body);
    test::writeText(folder / "kick copy.wav", body);
    test::writeText(folder / "snare.wav", std::string(4096, 's'));
    test::writeText(folder / "notes.txt", body);  // not a sound: not examined

    const std::string reply = DuplicateTools::findDuplicates(
        {{"folder", folder.path().string()}, {"compute_missing", false}, {"threshold", 0.9}});
    const auto report = nlohmann::json::parse(reply);
    EXPECT_EQ(report["filesScanned"], 3);
    ASSERT_EQ(report["sets"].size(), 1u);
    EXPECT_EQ(report["sets"][0]["kind"], "exact");
    EXPECT_EQ(report["sets"][0]["files"],
              nlohmann::json({(folder / "kick copy.wav").string(), (folder / "kit/kick.wav").string()}));
    EXPECT_FALSE(report["sets"][0].contains("similarity"));
    EXPECT_EQ(report["unindexed"], 2) << "the set's first copy and the snare, neither classified";
    EXPECT_EQ(reply.find(' '), reply.find("kick copy") + 4) << "compact: " << reply;

    const auto limited = nlohmann::json::parse(
        DuplicateTools::findDuplicates({{"folder", folder.path().string()}, {"compute_missing", false}, {"limit", 2}}));
    EXPECT_EQ(limited["filesScanned"], 2);
}

TEST(DuplicateTools, RefusesAMissingOrForbiddenFolder) {
    test::TempFolder folder;
    struct Case { const char* name; MCPArguments arguments; std::string message; };
    const Case cases[] = {
        {"no folder", nlohmann::json::object(), "folder: a path"},
        {"not text", {{"folder", 3}}, "folder: a path"},
        {"nothing there", {{"folder", (folder / "absent").string()}}, "no folder at " + (folder / "absent").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DuplicateTools::findDuplicates(c.arguments);
            ADD_FAILURE() << "no error";
        } catch (const MCPToolError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    EXPECT_THROW(DuplicateTools::findDuplicates({{"folder", (folder / "a/../..").string()}}), MCPToolError);
}
