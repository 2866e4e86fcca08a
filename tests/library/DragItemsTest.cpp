#include <gtest/gtest.h>

#include "library/AudioListPasteboardWriter.h"
#include "library/AudioListnternalDragItems.h"
#include "library/AudioMLItem.h"
#include "library/AudioMLItemsList.h"
#include "support/TestSupport.h"

using namespace tl;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<AudioMLItem> classified(std::optional<fs::path> url, const std::string& category) {
    return std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, url, false, false, category, 0.8, std::nullopt, 0,
                                         std::nullopt);
}

}  // namespace

TEST(DragItems, WritersRecordTheDraggedItemsInRowOrder) {
    auto& shared = AudioListnternalDragItems::shared();
    ASSERT_TRUE(shared.audioMLItemSerialized.empty());
    std::vector<AudioListPasteboardWriter> writers;
    for (const char* name : {"/s/c.wav", "/s/a.wav", "/s/b.wav"}) writers.emplace_back(name, classified(fs::path(name), name));
    AudioListPasteboardWriter noURL("/s/x.wav", classified(std::nullopt, "none"));  // adds nothing

    ASSERT_EQ(shared.audioMLItemSerialized.size(), 3u);
    EXPECT_EQ(shared.audioMLItemSerialized[0].url, fs::path("/s/c.wav"));
    EXPECT_EQ(shared.audioMLItemSerialized[1].category, "/s/a.wav");
    EXPECT_EQ(shared.audioMLItemSerialized[2].probability, 0.8);
    EXPECT_EQ(shared.audioMLItemSerialized[2].overrideCategory, false);
    // A drop on a collection takes the dragged items, not the bare files.
    EXPECT_EQ(shared.itemsForDrop({"/elsewhere.wav"}).size(), 3u);

    shared.audioMLItemSerialized.clear();  // the drag ended
    const auto outside = shared.itemsForDrop({"/elsewhere.wav"});
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(outside[0].url, fs::path("/elsewhere.wav"));
    EXPECT_FALSE(outside[0].collection || outside[0].category || outside[0].primaryFrequency);
    EXPECT_EQ(outside[0].overrideCategory, false);
    EXPECT_EQ(outside[0].probability, 0);
}

TEST(DragItems, WriterOffersTheFileURLAndAnEmptyOwnType) {
    AudioListPasteboardWriter writer("/media/Samples/Sub Bass 01.wav", classified(fs::path("/media/Samples/Sub Bass 01.wav"), "Bass"));
    EXPECT_EQ(writer.writableTypesForPasteboard(),
              (std::vector<std::string>{"text/uri-list", "com.quorlaudio.tonalith.audioMLItemSerialized"}));
    EXPECT_EQ(writer.pasteboardPropertyListForType("text/uri-list"), "file:///media/Samples/Sub%20Bass%2001.wav\r\n");
    EXPECT_FALSE(writer.pasteboardPropertyListForType("com.quorlaudio.tonalith.audioMLItemSerialized"));
    EXPECT_FALSE(writer.pasteboardPropertyListForType("text/plain"));
}

TEST(DragItems, DroppedItemsReachTheCollectionWithTheirClassification) {
    test::TempFolder folder;
    ASSERT_TRUE(AudioMLItemsList::saveCollectionWithUrl(folder / "Drums", {}, {}));
    auto& shared = AudioListnternalDragItems::shared();
    AudioListPasteboardWriter first("/s/kick.wav", classified(fs::path("/s/kick.wav"), "Drums: Kick"));
    AudioListPasteboardWriter second("/s/snare.wav", classified(fs::path("/s/snare.wav"), "Drums: Snare"));
    ASSERT_TRUE(AudioMLItemsList::appendItems(shared.itemsForDrop({"/s/kick.wav", "/s/snare.wav"}), folder / "Drums"));
    shared.audioMLItemSerialized.clear();

    const auto list = AudioMLItemsList::loadCollectionWithUrl(folder / "Drums");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->audioMLItems.size(), 2u);
    EXPECT_EQ(list->audioMLItems[0]->category, "Drums: Kick");
    EXPECT_EQ(list->audioMLItems[1]->category, "Drums: Snare");
    EXPECT_EQ(list->audioMLItems[1]->probability, 0.8);
}
