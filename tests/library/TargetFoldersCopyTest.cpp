// The copy bar's logic: the destination menu (order, titles, symbols, shortcut digits), the
// button states and the delegate calls of its buttons, and the sidebar groups and favourite
// folders it is built from.
#include "library/copy/TargetMenu.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/SessionBinStore.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using Role = TargetMenuEntry::Role;
using Modifiers = TargetMenuEntry::Modifiers;

LocationsList locations(int count) {
    LocationsList list;
    for (int i = 0; i < count; ++i)
        list.children.push_back({"L" + std::to_string(i), "/loc/" + std::to_string(i), "folder", false});
    return list;
}

CollectionListItem playground() {
    return {CollectionListItem::Type::playground, false, fs::path("/data/Playground.Tonalith")};
}
CollectionListItem collection(std::optional<fs::path> url) { return {CollectionListItem::Type::collection, true, url}; }

// "title|symbol|digit+modifier" per entry; a separator reads "-".
std::vector<std::string> describe(const std::vector<TargetMenuEntry>& menu) {
    std::vector<std::string> out;
    for (const auto& e : menu) {
        if (e.role == Role::separator) {
            out.push_back("-");
            continue;
        }
        std::string line = e.title;
        if (e.role == Role::header) line += e.enabled ? " (header, enabled)" : " (header)";
        if (!e.symbolName.empty()) line += "|" + e.symbolName;
        if (e.keyDigit) line += "|" + std::string(e.modifiers == Modifiers::command ? "cmd-" : "ctrl-opt-") + std::to_string(*e.keyDigit);
        out.push_back(line);
    }
    return out;
}

TEST(TargetFoldersCopy, MenuListsLocationsThenPlaylistsWithShortcutsForTheFirstTwenty) {
    CollectionList lists;
    lists.children = {playground(), collection(std::nullopt), collection(fs::path("/c/Drums.Tonalith")),
                      collection(fs::path("/c/Pads.v2.Tonalith"))};
    const auto menu = buildTargetMenu(locations(10), lists);
    const std::vector<std::string> expected{
        "Locations (header)",
        "    L0|folder|cmd-0", "    L1|folder|cmd-1", "    L2|folder|cmd-2", "    L3|folder|cmd-3",
        "    L4|folder|cmd-4", "    L5|folder|cmd-5", "    L6|folder|cmd-6", "    L7|folder|cmd-7",
        "    L8|folder|cmd-8", "    L9|folder|cmd-9",
        "-",
        "Playlists (header)",
        "    Playground|clock|ctrl-opt-0",
        "    Drums|folder.fill|ctrl-opt-1",  // the item without a URL takes no number
        "    Pads.v2|folder.fill|ctrl-opt-2",
    };
    EXPECT_EQ(describe(menu), expected);
    EXPECT_EQ(menu[1].target, (CopyTarget{CopyTarget::Kind::folder, "/loc/0"}));
    EXPECT_EQ(menu[13].target, (CopyTarget{CopyTarget::Kind::playlist, "/data/Playground.Tonalith"}));
    EXPECT_EQ(firstDestination(menu), 1u);

    const auto many = buildTargetMenu(locations(22), {});
    ASSERT_EQ(many.size(), 23u);  // no Lists items: no separator, no Playlists header
    EXPECT_EQ(many[20].keyDigit, 9);
    EXPECT_EQ(many[20].modifiers, Modifiers::controlOption);
    EXPECT_EQ(many[21].keyDigit, std::nullopt);
    EXPECT_EQ(many[22].keyDigit, std::nullopt);

    CollectionList onlyPlayground;
    onlyPlayground.children = {playground()};
    EXPECT_EQ(describe(buildTargetMenu({}, onlyPlayground)),
              (std::vector<std::string>{"Locations (header)", "-", "Playlists (header)", "    Playground|clock|cmd-0"}));
    EXPECT_EQ(firstDestination(buildTargetMenu({}, {})), std::nullopt);
}

struct RecordingDelegate : TargetFoldersCopyModuleDelegate {
    bool addsToPlaylists = true;
    std::vector<std::string> calls;
    void targetFoldersCopyModuleDidClickCopy(TargetFoldersCopyModule*, const fs::path& folder) override {
        calls.push_back("copy " + folder.string());
    }
    void targetFoldersCopyModuleDidClickMove(TargetFoldersCopyModule*, const fs::path& folder) override {
        calls.push_back("move " + folder.string());
    }
    void targetFoldersCopyModuleDidClickTrash(TargetFoldersCopyModule*) override { calls.push_back("trash"); }
    bool respondsToAddToPlaylist() const override { return addsToPlaylists; }
    void targetFoldersCopyModuleDidClickAddToPlaylist(TargetFoldersCopyModule*, const fs::path& url) override {
        calls.push_back("add " + url.string());
    }
};

TEST(TargetFoldersCopy, ButtonsFollowTheDestinationAndReachTheDelegate) {
    const std::optional<CopyTarget> folder = CopyTarget{CopyTarget::Kind::folder, "/f"};
    const std::optional<CopyTarget> playlist = CopyTarget{CopyTarget::Kind::playlist, "/p.Tonalith"};

    struct Case {
        const char* name;
        std::optional<CopyTarget> selected;
        bool copyEnabled;
        std::optional<std::string> copyTitle;
        bool moveEnabled;
        std::vector<std::string> calls;  // after copy, move, trash
    };
    const Case cases[] = {
        {"folder", folder, true, "Copy", true, {"copy /f", "move /f", "trash"}},
        {"playlist", playlist, true, "Add", false, {"add /p.Tonalith", "trash"}},
        {"nothing", std::nullopt, false, std::nullopt, false, {"trash"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CopyButtonsState state = copyButtonsState(c.selected);
        EXPECT_EQ(state.copyEnabled, c.copyEnabled);
        EXPECT_EQ(state.copyTitle, c.copyTitle);
        EXPECT_EQ(state.moveEnabled, c.moveEnabled);
        RecordingDelegate delegate;
        copyFilesAction(&delegate, nullptr, c.selected);
        moveFilesAction(&delegate, nullptr, c.selected);
        moveToTrashAction(&delegate, nullptr);
        EXPECT_EQ(delegate.calls, c.calls);
    }

    RecordingDelegate withoutAdd;
    withoutAdd.addsToPlaylists = false;
    copyFilesAction(&withoutAdd, nullptr, playlist);
    EXPECT_TRUE(withoutAdd.calls.empty());
    // Without a delegate every button does nothing.
    copyFilesAction(nullptr, nullptr, folder);
    moveFilesAction(nullptr, nullptr, folder);
    moveToTrashAction(nullptr, nullptr);
}

TEST(TargetFoldersCopy, SidebarGroupsReadTheFavouritesAndCollectionsFromTheDefaults) {
    test::TempFolder temp;
    fs::create_directories(temp / "Kits");
    Defaults::standard().set("targetFolders",
                             nlohmann::json::array({fileURLText("/"), fileURLText(temp / "Kits"), "not a url",
                                                    fileURLText(temp / "Kits")}));
    Defaults::standard().set("collectionListItems",
                             nlohmann::json::array({fileURLText(temp / "A.Tonalith"), "nope", fileURLText(temp / "B.Tonalith")}));

    const LocationsList places = locationsGroup();
    ASSERT_GE(places.children.size(), 3u);
    EXPECT_EQ(places.children.front().name, "Home");
    EXPECT_EQ(places.children.front().url, test::testHome());
    EXPECT_EQ(places.children.front().symbolName, "house");
    const LocationItem& favourite = places.children.back();
    EXPECT_EQ(favourite.name, "Kits");
    EXPECT_EQ(favourite.url, temp / "Kits");
    EXPECT_TRUE(favourite.isFavorite);
    size_t favourites = 0;
    for (const auto& item : places.children) favourites += item.isFavorite;
    EXPECT_EQ(favourites, 1u);  // "/" is not a favourite; the repeated entry counts once

    const CollectionList lists = listsGroup();
    ASSERT_EQ(lists.children.size(), 3u);
    EXPECT_EQ(lists.children[0].type, CollectionListItem::Type::playground);
    EXPECT_FALSE(lists.children[0].removable);
    EXPECT_EQ(lists.children[0].url, untitledCollectionFilename());
    EXPECT_EQ(lists.children[1].url, temp / "A.Tonalith");
    EXPECT_EQ(lists.children[2].url, temp / "B.Tonalith");
}

TEST(TargetFoldersCopy, AddingAFavouriteMovesItToTheEndOnceAndTellsTheSidebar) {
    test::TempFolder temp;
    fs::create_directories(temp / "A");
    fs::create_directories(temp / "B");
    Defaults::standard().set("targetFolders", nlohmann::json::array({fileURLText(temp / "A"), fileURLText(temp / "B")}));
    int posted = 0;
    Observation observation =
        NotificationCenter::shared().observe(didUpdateFavoriteFolders, [&](const Notification&) { ++posted; });

    addFavoriteFolder(temp.path() / "B/../A/");
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(*Defaults::standard().value("targetFolders"),
              nlohmann::json::array({fileURLText("/"), fileURLText(temp / "B"), fileURLText(temp / "A")}));
}

}  // namespace
}  // namespace tl
