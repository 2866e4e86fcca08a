#include <gtest/gtest.h>

#include <functional>

#include "library/AudioMLItem.h"
#include "library/AudioMLItemsList.h"
#include "library/ItemPredicate.h"
#include "metadata/FileAnnotationStore.h"
#include "metadata/TagStore.h"
#include "support/TestSupport.h"

using namespace tl;
namespace fs = std::filesystem;
using ItemRef = AudioMLItemsList::ItemRef;

namespace {

ItemRef item(std::optional<std::string> path) {
    std::optional<fs::path> url;
    if (path) url = fs::path(*path);
    return std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, url, false, false, std::nullopt, 0, std::nullopt,
                                         0, std::nullopt);
}

ItemRef with(ItemRef made, const std::function<void(AudioMLItem&)>& change) {
    change(*made);
    return made;
}

ItemRef commented(const std::string& path, const std::string& comment, int64_t rating = 0) {
    FileAnnotationStore::shared().setAnnotation({rating, comment}, path);
    return item(path);
}

ItemRef described(const std::string& path, std::optional<double> bpm, std::optional<std::string> key, double rmsDb) {
    return with(item(path), [&](AudioMLItem& i) {
        AudioDescriptors d;
        d.bpm = bpm;
        d.key = key;
        d.rmsDb = rmsDb;
        i.descriptors = d;
    });
}

AudioMLItemsList listOf(const std::vector<ItemRef>& items) {
    AudioMLItemsList list;
    for (const auto& i : items) list.append(i);
    list.needsToSave = false;
    return list;
}

// Positions of `items` in `original`, to compare orders readably.
std::vector<size_t> order(const std::vector<ItemRef>& items, const std::vector<ItemRef>& original) {
    std::vector<size_t> positions;
    for (const auto& i : items) positions.push_back(size_t(std::find(original.begin(), original.end(), i) - original.begin()));
    return positions;
}

}  // namespace

TEST(AudioMLItemsList, SortsEveryKeyWithItsFallbacks) {
    struct Case {
        const char* name;
        const char* key;
        bool ascending;
        std::vector<ItemRef> items;
        std::vector<size_t> expected;  // positions in `items`
    };
    const auto noDescriptors = [](const std::string& path) { return item(path); };
    const Case cases[] = {
        {"name: code points, upper case first, no URL first", "name", true,
         {item("/s/B.wav"), item("/s/a.wav"), item("/s/C.wav"), item(std::nullopt)}, {3, 0, 2, 1}},
        {"name: compared in composed form", "name", true,
         {item("/s/e\xcc\x81" "b.wav"), item("/s/\xc3\xa9" "a.wav")}, {1, 0}},
        {"path descending", "path", false, {item("/a/z.wav"), item("/b/a.wav"), item(std::nullopt)}, {1, 0, 2}},
        {"description: Zap before apple",
         "description", true,
         {with(item("/d/1.wav"), [](AudioMLItem& i) { i.category = "apple"; }),
          with(item("/d/2.wav"), [](AudioMLItem& i) { i.category = "Zap"; }), item("/d/3.wav")},
         {2, 1, 0}},
        {"collection ascending keeps equal items in order", "collection", true,
         {item("/c/1"), with(item("/c/2"), [](AudioMLItem& i) { i.collection = true; }), item("/c/3"),
          with(item("/c/4"), [](AudioMLItem& i) { i.collection = true; })},
         {0, 2, 1, 3}},
        {"collection descending keeps equal items in order", "collection", false,
         {item("/c/1"), with(item("/c/2"), [](AudioMLItem& i) { i.collection = true; }), item("/c/3"),
          with(item("/c/4"), [](AudioMLItem& i) { i.collection = true; })},
         {1, 3, 0, 2}},
        {"channels before metadata are 0", "channels", false,
         {item("/m/1"), with(item("/m/2"), [](AudioMLItem& i) { i.audioFormat = AudioFileFormat{}; i.audioFormat->channelCount = 2; }),
          item("/m/3")},
         {1, 0, 2}},
        {"duration and freq are numbers", "freq", true,
         {with(item("/f/1"), [](AudioMLItem& i) { i.primaryFrequency = 440; }),
          with(item("/f/2"), [](AudioMLItem& i) { i.primaryFrequency = 55; }), item("/f/3")},
         {2, 1, 0}},
        {"rating from the annotation store", "rating", false,
         {commented("/r/1.wav", "", 2), commented("/r/./2.wav", "", 5), item("/r/3.wav"), item(std::nullopt)},
         {1, 0, 2, 3}},
        {"comment ascending: lower-cased, then the uncommented", "comment", true,
         {item("/k/none1.wav"), commented("/k/beta.wav", "beta"), item(std::nullopt), commented("/k/alpha.wav", "Alpha")},
         {3, 1, 0, 2}},
        {"comment descending: then the uncommented", "comment", false,
         {item("/k/none1.wav"), commented("/k/beta.wav", "beta"), item(std::nullopt), commented("/k/alpha.wav", "Alpha")},
         {1, 3, 0, 2}},
        {"bpm ascending", "bpm", true,
         {described("/b/none", std::nullopt, std::nullopt, 0), described("/b/120", 120.0, std::nullopt, 0),
          noDescriptors("/b/x"), described("/b/90", 90.0, std::nullopt, 0)},
         {3, 1, 0, 2}},
        {"bpm descending", "bpm", false,
         {described("/b/none", std::nullopt, std::nullopt, 0), described("/b/120", 120.0, std::nullopt, 0),
          noDescriptors("/b/x"), described("/b/90", 90.0, std::nullopt, 0)},
         {1, 3, 0, 2}},
        {"level ascending", "level", true,
         {noDescriptors("/l/x"), described("/l/-6", std::nullopt, std::nullopt, -6), described("/l/-20", std::nullopt, std::nullopt, -20)},
         {2, 1, 0}},
        {"level descending", "level", false,
         {noDescriptors("/l/x"), described("/l/-6", std::nullopt, std::nullopt, -6), described("/l/-20", std::nullopt, std::nullopt, -20)},
         {1, 2, 0}},
        {"musicalKey ascending", "musicalKey", true,
         {described("/k/none", 1.0, std::nullopt, 0), described("/k/Cm", std::nullopt, "Cm", 0), noDescriptors("/k/x"),
          described("/k/A", std::nullopt, "A", 0)},
         {3, 1, 0, 2}},
        {"musicalKey descending", "musicalKey", false,
         {described("/k/none", 1.0, std::nullopt, 0), described("/k/Cm", std::nullopt, "Cm", 0), noDescriptors("/k/x"),
          described("/k/A", std::nullopt, "A", 0)},
         {1, 3, 0, 2}},
        {"moddate from the loaded attributes", "moddate", true,
         {with(item("/t/new"), [](AudioMLItem& i) { i.fileAttributes = AudioMLItem::FileAttributes{0, AudioMLItem::Date(std::chrono::seconds(2000000000)), {}, 0}; }),
          with(item("/t/old"), [](AudioMLItem& i) { i.fileAttributes = AudioMLItem::FileAttributes{0, AudioMLItem::Date(std::chrono::seconds(1000000000)), {}, 0}; })},
         {1, 0}},
        {"a key not in the table changes nothing", "Name", true, {item("/z/b"), item("/z/a")}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioMLItemsList list = listOf(c.items);
        list.sort({c.key, c.ascending}, false);
        EXPECT_EQ(order(list.filteredAudioMLItems, c.items), c.expected);
        EXPECT_EQ(order(list.audioMLItems, c.items), order(c.items, c.items));  // not applied to all
        // Sorting again by the same key changes nothing.
        list.sort({c.key, c.ascending}, true);
        EXPECT_EQ(order(list.filteredAudioMLItems, c.items), c.expected);
        EXPECT_EQ(order(list.audioMLItems, c.items), c.expected);
        EXPECT_FALSE(list.needsToSave);
    }
}

TEST(AudioMLItemsList, SortAppliesToAllOnlyWhenAskedAndHandlesTinyLists) {
    AudioMLItemsList empty;
    empty.sort({"name", true}, true);
    EXPECT_TRUE(empty.audioMLItems.empty() && empty.filteredAudioMLItems.empty());

    const auto one = item("/x.wav");
    AudioMLItemsList single = listOf({one});
    single.sort({"name", false}, true);
    EXPECT_EQ(single.audioMLItems, std::vector<ItemRef>{one});

    // No key sorts nothing, but applyToAll still copies the shown order into the list.
    const auto a = item("/a"), b = item("/b");
    AudioMLItemsList list = listOf({a, b});
    list.filteredAudioMLItems = {b, a};
    list.sort({std::nullopt, true}, true);
    EXPECT_EQ(list.audioMLItems, (std::vector<ItemRef>{b, a}));
}

TEST(AudioMLItemsList, AppendAndRemoveKeepTheCountsAsTheBrowserExpects) {
    const auto shown = item("/a.wav");
    const auto collected = with(item("/b.wav"), [](AudioMLItem& i) { i.collection = true; });
    AudioMLItemsList list = listOf({shown});
    list.filter(ItemPredicate::containsText({"pathname"}, "a.wav"));

    list.append(collected);  // shown although the filter would hide it
    EXPECT_TRUE(list.needsToSave);
    EXPECT_EQ(list.filteredAudioMLItems, (std::vector<ItemRef>{shown, collected}));
    EXPECT_EQ(list.collectedCount, 0);

    list.needsToSave = false;
    list.remove(collected);  // count already 0: stays 0
    EXPECT_TRUE(list.needsToSave);
    EXPECT_EQ(list.collectedCount, 0);
    EXPECT_EQ(list.audioMLItems, std::vector<ItemRef>{shown});

    // A collected item lowers the count even when it is not in the list.
    list.collectedCount = 2;
    list.remove(collected);
    EXPECT_EQ(list.collectedCount, 1);

    // The same object twice: only the first occurrence of each array goes.
    const auto other = item("/c.wav");
    AudioMLItemsList twice = listOf({shown, other, shown});
    twice.filteredAudioMLItems = {other, shown, shown};
    twice.remove(shown);
    EXPECT_EQ(twice.audioMLItems, (std::vector<ItemRef>{other, shown}));
    EXPECT_EQ(twice.filteredAudioMLItems, (std::vector<ItemRef>{other, shown}));
}

TEST(AudioMLItemsList, RemoveDuplicatesKeepsTheFirstOfEachExactPath) {
    const std::vector<ItemRef> items = {item("/s/a"), item("/s/b"), item("/s/a"), item(std::nullopt), item("/s/b"),
                                        item("/s/A")};
    AudioMLItemsList list = listOf(items);
    list.removeDuplicates(list.audioMLItems);
    EXPECT_TRUE(list.needsToSave);
    EXPECT_EQ(list.audioMLItems, (std::vector<ItemRef>{items[0], items[1], items[3], items[5]}));
    EXPECT_EQ(list.filteredAudioMLItems, list.audioMLItems);

    AudioMLItemsList unique = listOf({item("/s/a"), item(std::nullopt), item(std::nullopt)});
    unique.removeDuplicates(unique.audioMLItems);
    EXPECT_FALSE(unique.needsToSave);
    EXPECT_EQ(unique.audioMLItems.size(), 3u);
}

TEST(AudioMLItemsList, RemoveMissingFilesDropsItemsWhoseFilesAreGone) {
    test::TempFolder folder;
    test::writeText(folder / "here.wav", "x");
    fs::create_symlink(folder / "gone-target.wav", folder / "link.wav");  // a link counts as present
    const auto here = item((folder / "here.wav").string());
    const auto gone = with(item((folder / "gone.wav").string()), [](AudioMLItem& i) { i.collection = true; });
    const auto link = item((folder / "link.wav").string());
    const auto noURL = item(std::nullopt);
    AudioMLItemsList list = listOf({here, gone, link, noURL});
    list.collectedCount = 1;
    list.removeMissingFiles();
    EXPECT_TRUE(list.needsToSave);
    EXPECT_EQ(list.audioMLItems, (std::vector<ItemRef>{here, link, noURL}));
    EXPECT_EQ(list.collectedCount, 0);

    list.needsToSave = false;
    list.removeMissingFiles();
    EXPECT_FALSE(list.needsToSave);
}

TEST(AudioMLItemsList, FilterKeepsListOrderAndReadsPropertiesByName) {
    test::TempFolder home;
    const auto kick = with(item("/s/Kick 01.wav"), [](AudioMLItem& i) { i.category = "Drums: Kick"; });
    const auto bass = with(item("/s/sub.wav"), [](AudioMLItem& i) {
        i.category = "Bass: Synthesizer";
        i.secondaryCategory = "Drums: Tom";
    });
    const auto fresh = item("/s/new.wav");
    const auto emptyCategory = with(item("/s/empty.wav"), [](AudioMLItem& i) { i.category = ""; });
    const auto midi = item("/s/song.MID");
    AudioMLItemsList list = listOf({kick, bass, fresh, emptyCategory, midi});
    list.filteredAudioMLItems = {midi, bass, kick};

    struct Case {
        const char* name;
        ItemPredicate predicate;
        std::vector<ItemRef> expected;
    };
    const Case cases[] = {
        {"case-insensitive containment", ItemPredicate::containsText({"pathname", "category"}, "DRUMS"), {kick}},
        {"any of the named properties",
         ItemPredicate::containsText({"pathname", "category", "secondaryCategory"}, "drums"), {kick, bass}},
        {"every term must hold",
         ItemPredicate::allOf({ItemPredicate::containsText({"category"}, "drums"),
                               ItemPredicate::containsText({"pathname"}, "kick")}),
         {kick}},
        {"an absent property never matches", ItemPredicate::containsText({"secondaryCategory"}, "o"), {bass}},
        {"not yet classified, MIDI files excluded", ItemPredicate::notYetClassified(), {fresh, emptyCategory}},
        {"everything", ItemPredicate(), {kick, bass, fresh, emptyCategory, midi}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list.filter(c.predicate);
        EXPECT_EQ(list.filteredAudioMLItems, c.expected);
        EXPECT_EQ(list.filteredCount(), int64_t(c.expected.size()));
    }
    EXPECT_FALSE(list.needsToSave);

    // Tags are searched through their joined text.
    TagStore::shared().setTags({"dark"}, {"/s/sub.wav"});
    list.filter(ItemPredicate::containsText({"tagsJoined"}, "|DARK|"));
    EXPECT_EQ(list.filteredAudioMLItems, std::vector<ItemRef>{bass});
}
