#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/AudioMLItem.h"
#include "library/LibraryListModel.h"

using namespace tl;
namespace fs = std::filesystem;
using ItemRef = LibraryListModel::ItemRef;

namespace {

ItemRef item(const std::string& path, double duration = 0) {
    auto made = std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, fs::path(path), false, false, std::nullopt,
                                              0, std::nullopt, 0, std::nullopt);
    made->duration = duration;
    return made;
}

// The model's announcements as text, in order.
struct Recorder : LibraryListObserver {
    std::vector<std::string> events;
    void listDidReset() override { events.push_back("reset"); }
    void rowsDidMove() override { events.push_back("move"); }
    void rowsWillInsert(int64_t first, int64_t) override { events.push_back("insert " + std::to_string(first)); }
    void rowsWillRemove(int64_t first, int64_t) override { events.push_back("remove " + std::to_string(first)); }
    void rowChanged(int64_t row) override { events.push_back("changed " + std::to_string(row)); }
};

std::vector<std::string> names(const LibraryListModel& model) {
    std::vector<std::string> out;
    for (const auto& row : model.list().filteredAudioMLItems) out.push_back(row->url->filename().string());
    return out;
}

LibraryListModel modelWith(const std::vector<ItemRef>& items) {
    LibraryListModel model;
    for (const auto& made : items) model.append(made);
    return model;
}

}  // namespace

TEST(LibraryListModel, AnnouncesOneRowForOneItemsChangeAndNeverResetsForIt) {
    const auto a = item("/s/a.wav"), b = item("/s/b.wav"), c = item("/s/c.wav");
    LibraryListModel model = modelWith({a, b, c});
    Recorder recorder;
    model.setObserver(&recorder);

    b->category = "Kick";
    model.itemDidChange(b);
    model.remove(a);
    model.itemDidChange(c);
    model.itemDidChange(a);  // no longer a row: nothing to announce
    model.append(a);

    EXPECT_EQ(recorder.events, (std::vector<std::string>{"changed 1", "remove 0", "changed 1", "insert 2"}));
    EXPECT_EQ(model.rowOf(*c), 1);
    EXPECT_EQ(model.rowOf(*a), 2);
}

TEST(LibraryListModel, SortReordersRowsInPlaceAndRecomputesOnlyChangedRows) {
    const auto a = item("/s/a.wav", 3), b = item("/s/b.wav", 1), c = item("/s/c.wav", 2);
    LibraryListModel model = modelWith({a, b, c});
    Recorder recorder;
    model.setObserver(&recorder);

    model.sort({"name", false}, false);  // kept from here on, and moved with the rows
    model.sort({"duration", true}, false);
    EXPECT_EQ(names(model), (std::vector<std::string>{"b.wav", "c.wav", "a.wav"}));
    EXPECT_EQ(model.rowOf(*a), 2);

    // A changed duration is seen by the next sort; the kept values of the others still serve.
    a->duration = 0.5;
    model.itemDidChange(a);
    model.sort({"duration", true}, false);
    EXPECT_EQ(names(model), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    model.sort({"duration", false}, true);
    EXPECT_EQ(names(model), (std::vector<std::string>{"c.wav", "b.wav", "a.wav"}));
    EXPECT_EQ(model.list().audioMLItems, model.list().filteredAudioMLItems);

    // The name values kept through the duration sorts still belong to their rows; a renamed one
    // is read again.
    b->url = "/s/z.wav";
    model.itemDidChange(b);
    model.sort({"name", false}, false);
    EXPECT_EQ(names(model), (std::vector<std::string>{"z.wav", "c.wav", "a.wav"}));

    // Rows reordered behind the model's back are not mistaken for the kept ones.
    auto& rows = model.list().filteredAudioMLItems;
    std::reverse(rows.begin(), rows.end());
    model.sort({"duration", true}, false);
    EXPECT_EQ(names(model), (std::vector<std::string>{"a.wav", "z.wav", "c.wav"}));
    model.sort({"name", false}, false);
    EXPECT_EQ(names(model), (std::vector<std::string>{"z.wav", "c.wav", "a.wav"}));

    // An unknown key keeps the order.
    model.sort({"nonsense", true}, false);
    EXPECT_EQ(names(model), (std::vector<std::string>{"z.wav", "c.wav", "a.wav"}));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"move", "move", "changed 2", "move", "move", "changed 1", "move", "move", "move",
                                        "move"}));
}

TEST(LibraryListModel, KeepsTheSelectionAcrossReloadsByPath) {
    const auto a = item("/s/a.wav", 3), b = item("/s/b.wav", 1), c = item("/s/c.wav", 2);
    LibraryListModel model = modelWith({a, b, c});

    EXPECT_TRUE(model.selectionAfterReload({}).empty());

    // Two selected rows follow their files through a re-sort.
    model.recordSelection({0, 2});
    EXPECT_EQ(model.selectedPaths, (std::vector<std::string>{"/s/a.wav", "/s/c.wav"}));
    model.sort({"duration", true}, false);  // b, c, a
    EXPECT_EQ(model.selectionAfterReload({0, 2}), (std::vector<int64_t>{1, 2}));

    // Out of step with the record: the old rows stay while they all exist, else none.
    model.selectedPaths = {"/s/a.wav"};
    EXPECT_EQ(model.selectionAfterReload({0, 2}), (std::vector<int64_t>{0, 2}));
    EXPECT_TRUE(model.selectionAfterReload({0, 3}).empty());
}

TEST(LibraryListModel, SelectedItemsAreAbsentRatherThanEmpty) {
    const auto a = item("/s/a.wav"), b = item("/s/b.wav");
    const LibraryListModel model = modelWith({a, b});

    EXPECT_FALSE(model.selectedItems({}, -1).has_value());
    EXPECT_FALSE(model.selectedItems({5}, -1).has_value());
    EXPECT_EQ(*model.selectedItems({}, 1), std::vector<ItemRef>{b});
    EXPECT_EQ(*model.selectedItems({1, 0}, -1), (std::vector<ItemRef>{a, b}));
    // Rows are walked in ascending order and the walk stops at the first that does not exist.
    EXPECT_EQ(*model.selectedItems({7, 1, 0}, -1), (std::vector<ItemRef>{a, b}));
    EXPECT_FALSE(model.selectedItems({-1, 0}, -1).has_value());
}

TEST(LibraryListModel, SavableOnlyForACollectionTheUserKeeps) {
    struct Case {
        const char* name;
        std::optional<SidebarMode> mode;
        bool savable;
    };
    const Case cases[] = {
        {"no mode", std::nullopt, false},
        {"browsing a folder", SidebarMode::browse("/s"), false},
        {"recents", SidebarMode{SidebarMode::Kind::recents, {}}, false},
        {"the scan set", SidebarMode::collection("/virtual/Scan Set"), false},
        {"a collection file", SidebarMode::collection("/home/u/Kicks.Tonalith"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryListModel model;
        model.currentSidebarMode = c.mode;
        EXPECT_EQ(model.isInSavableMode(), c.savable);
    }
}

TEST(LibraryListModel, ShownListsCompareMembersAsASetAndTheScanLoad) {
    const auto a = item("/s/a.wav", 2), b = item("/s/b.wav", 1);
    LibraryListModel model = modelWith({a, b});
    model.browseTo("/s", false);
    const ShownList before = model.currentShownList();

    model.sort({"duration", true}, true);
    EXPECT_TRUE(model.currentShownList() == before);

    // Same paths, other objects: another list.
    LibraryListModel other = modelWith({item("/s/a.wav"), item("/s/b.wav")});
    other.browseTo("/s", false);
    EXPECT_FALSE(other.currentShownList() == before);

    ++model.scanSetGeneration;
    EXPECT_FALSE(model.currentShownList() == before);
}

TEST(LibraryListModel, BrowsingWithHistoryPushesThePreviousFolderOnce) {
    LibraryListModel model;
    model.browseTo("/a", true);  // nothing on show before
    EXPECT_TRUE(model.browseBackStack.empty());
    model.browseTo("/a", true);  // the folder already on show
    EXPECT_TRUE(model.browseBackStack.empty());
    model.browseTo("/b", true);
    EXPECT_EQ(model.browseBackStack, std::vector<std::string>{"/a"});
    model.browseTo("/c", false);
    EXPECT_EQ(model.browseBackStack, std::vector<std::string>{"/a"});
    EXPECT_EQ(model.currentSidebarMode, SidebarMode::browse("/c"));
    EXPECT_EQ(model.popBrowseBack(), std::optional<std::string>("/a"));
    EXPECT_EQ(model.popBrowseBack(), std::nullopt);
}
