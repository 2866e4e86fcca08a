// Loading a folder into the Library list and refreshing it from a real folder on disk: files that
// appear, disappear or are rewritten, selection and search kept, members from subfolders left
// alone, nothing done without a real change, the watcher stopped once the folder is not on show,
// and one change carried from disk through the watcher.
#include "library/LibraryFolderLoader.h"

#include <gtest/gtest.h>

#include "library/AudioMLItem.h"
#include "library/AudioMLItemsList.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeSound(const fs::path& path, long seconds) {
    test::writeText(path, std::string(64, 'x'));
    test::setModificationTime(path, seconds);
}

std::vector<std::string> names(const std::vector<AudioMLItemsList::ItemRef>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->url->filename().string());
    return out;
}

// A list on show with the view's steps recorded.
struct Fixture {
    test::TempFolder temp;
    AudioMLItemsList list;
    std::optional<std::string> shown;
    std::string search;
    std::vector<std::string> calls;
    std::vector<int64_t> restored;
    std::vector<AudioMLItemsList::ItemRef> prefetched;
    std::unique_ptr<LibraryFolderLoader> loader;

    Fixture() {
        LibraryFolderLoader::Hooks hooks;
        hooks.list = [this] { return &list; };
        hooks.shownFolder = [this] { return shown; };
        hooks.searchText = [this] { return search; };
        hooks.emptySearchField = [this] { search.clear(), calls.push_back("emptySearch"); };
        hooks.applyTableSort = [this] {
            list.sort({"name", true}, search.empty());
            calls.push_back("sort");
        };
        hooks.applySearch = [this](const std::string& text) {
            list.filteredAudioMLItems.clear();
            for (const auto& item : list.audioMLItems)
                if (item->url->filename().string().find(text) != std::string::npos) list.filteredAudioMLItems.push_back(item);
            calls.push_back("search");
        };
        hooks.reloadTable = [this] { calls.push_back("reload"); };
        hooks.reloadListTableView = [this] { calls.push_back("listRefresh"); };
        hooks.restoreSelection = [this](const std::vector<int64_t>& rows) { restored = rows; };
        hooks.prefetchStoredAnalysis = [this](const auto& added) { prefetched = added; };
        loader = std::make_unique<LibraryFolderLoader>(std::move(hooks));
    }

    void load() {
        shown = temp.path().string();
        ASSERT_TRUE(loader->loadFolder(*shown));
        calls.clear();
    }
    void refresh() { loader->folderDidChange(temp.path().string()); }
};

TEST(FolderRefresh, LoadReplacesMembersEmptiesSearchAndArmsTheWatcher) {
    Fixture f;
    writeSound(f.temp / "b.wav", 1000);
    writeSound(f.temp / "a.wav", 1000);
    f.list.append(std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, fs::path("/elsewhere/old.wav"), true,
                                                false, std::nullopt, 0, std::nullopt, 0, std::nullopt));
    f.list.collectedCount = 1;
    f.search = "old";
    f.shown = f.temp.path().string();
    ASSERT_TRUE(f.loader->loadFolder(*f.shown));
    EXPECT_EQ(names(f.list.audioMLItems), (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_EQ(f.list.filteredAudioMLItems, f.list.audioMLItems);
    EXPECT_EQ(f.list.collectedCount, 0);
    EXPECT_TRUE(f.list.needsToSave);
    EXPECT_TRUE(f.search.empty());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"emptySearch", "sort", "listRefresh"}));
    EXPECT_EQ(f.loader->seenDates().size(), 2u);
    EXPECT_EQ(f.loader->folderWatcher().path(), f.temp.path().string());

    // A folder that cannot be listed changes nothing.
    EXPECT_FALSE(f.loader->loadFolder((f.temp / "missing").string()));
    EXPECT_EQ(f.list.audioMLItems.size(), 2u);
    EXPECT_EQ(f.loader->folderWatcher().path(), f.temp.path().string());
}

TEST(FolderRefresh, FollowsCreatedDeletedAndRewrittenFiles) {
    Fixture f;
    writeSound(f.temp / "a.wav", 1000);
    writeSound(f.temp / "c.wav", 1000);
    writeSound(f.temp / "d.wav", 1000);
    f.load();
    const auto oldC = f.list.audioMLItems[1];
    f.list.selectedIndexes = {1};  // c.wav

    writeSound(f.temp / "b.wav", 1000);   // created
    fs::remove(f.temp / "d.wav");         // deleted
    writeSound(f.temp / "c.wav", 2000);   // rewritten
    f.refresh();

    EXPECT_EQ(names(f.list.filteredAudioMLItems), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(names(f.list.audioMLItems), names(f.list.filteredAudioMLItems));
    EXPECT_NE(f.list.filteredAudioMLItems[2], oldC) << "a rewritten file gets a fresh item";
    EXPECT_EQ(f.restored, (std::vector<int64_t>{2})) << "and stays selected";
    EXPECT_EQ(names(f.prefetched), (std::vector<std::string>{"c.wav", "b.wav"}));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"sort", "reload"}));
    const auto& seen = f.loader->seenDates();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen.count((f.temp / "d.wav").string()));
    EXPECT_EQ(seen.at((f.temp / "c.wav").string()), FolderListing::fileModificationDate(f.temp / "c.wav"));
}

TEST(FolderRefresh, WithASearchNewMatchesJoinAtTheEndAndSubfolderMembersStay) {
    Fixture f;
    writeSound(f.temp / "kick 1.wav", 1000);
    writeSound(f.temp / "snare.wav", 1000);
    f.load();
    fs::create_directory(f.temp / "sub");
    writeSound(f.temp / "sub" / "deep kick.wav", 1000);
    const auto deep = std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, f.temp / "sub" / "deep kick.wav",
                                                    false, false, std::nullopt, 0, std::nullopt, 0, std::nullopt);
    f.list.append(deep);
    f.loader->folderDidChange(f.temp.path().string() + "/");

    f.search = "kick";
    writeSound(f.temp / "kick 0.wav", 1000);
    fs::remove(f.temp / "sub" / "deep kick.wav");
    f.refresh();
    EXPECT_EQ(names(f.list.filteredAudioMLItems), (std::vector<std::string>{"kick 1.wav", "deep kick.wav", "kick 0.wav"}));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"search"}));
}

TEST(FolderRefresh, NoRealChangeDoesNothingAndAFolderNoLongerShownStopsTheWatcher) {
    Fixture f;
    writeSound(f.temp / "a.wav", 1000);
    f.load();
    f.list.needsToSave = false;
    // Attributes touched, modification date kept.
    fs::permissions(f.temp / "a.wav", fs::perms::owner_read, fs::perm_options::replace);
    f.refresh();
    EXPECT_TRUE(f.calls.empty());
    EXPECT_FALSE(f.list.needsToSave);
    EXPECT_TRUE(f.prefetched.empty());

    f.shown = (f.temp / "other").string();
    writeSound(f.temp / "b.wav", 1000);
    f.refresh();
    EXPECT_EQ(names(f.list.audioMLItems), (std::vector<std::string>{"a.wav"}));
    EXPECT_FALSE(f.loader->folderWatcher().isStreaming());
}

TEST(FolderRefresh, AChangeOnDiskReachesTheListThroughTheWatcher) {
    Fixture f;
    f.load();
    ASSERT_TRUE(f.loader->folderWatcher().isStreaming());
    writeSound(f.temp / "new.wav", 1000);
    EXPECT_TRUE(runMainQueueUntil([&] { return f.list.audioMLItems.size() == 1; }, 5s));
}

}  // namespace
}  // namespace tl
