#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/AudioMLItem.h"
#include "library/AudioMLItemsList.h"
#include "library/CollectionFile.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
namespace fs = std::filesystem;
using nlohmann::json;
using ItemRef = AudioMLItemsList::ItemRef;

namespace {

ItemRef item(std::optional<fs::path> url, bool collection = false) {
    return std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, url, collection, false, std::nullopt, 0,
                                         std::nullopt, 0, std::nullopt);
}

// The two-sound example: a classified bass, and a sound collected before it was classified.
std::vector<ItemRef> exampleItems() {
    auto bass = std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, fs::path("/media/Samples/Bass/Sub Bass 01.wav"),
                                              false, false, "Bass: Synthesizer", 0.91, "Keyboards: Piano", 0.04, 55.1);
    return {bass, item(fs::path("/media/Samples/Pad #2.wav"), true)};
}

std::string itemText(const std::string& fields) {
    return R"({"url":"file:///s/a.wav","collection":false,"probability":0,"secondaryProbability":0)" + fields + "}";
}

std::string collectionText(const std::string& selection, const std::vector<std::string>& items) {
    std::string text = R"({"selectedIndexes":)" + selection + R"(,"audioMLItems":[)";
    for (size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
    return text + "]}";
}

}  // namespace

TEST(CollectionFile, FileNameTakesTheCollectionExtensionWithoutOverwritingDottedNames) {
    struct Case { const char* given; const char* used; };
    const Case cases[] = {
        {"/c/Drums.collection", "/c/Drums.Tonalith"},
        {"/c/Drums.Tonalith", "/c/Drums.Tonalith"},
        {"/c/Drums.tonalith", "/c/Drums.Tonalith"},
        {"/c/Drums", "/c/Drums.Tonalith"},
        {"/c/My.Drums", "/c/My.Drums.Tonalith"},  // not "My.Tonalith", another collection's file
        {"/c/v1.2 Kicks.Tonalith", "/c/v1.2 Kicks.Tonalith"},
        {"/c/Drums/", "/c/Drums.Tonalith"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(AudioMLItemsList::collectionFileURL(c.given), fs::path(c.used));
    }
}

TEST(CollectionFile, SaveWritesCompactJsonWithOptionalKeysOnlyWhenPresent) {
    TempFolder folder;
    auto items = exampleItems();
    items.insert(items.begin() + 1, item(std::nullopt));  // no URL: left out, selection written as given
    ASSERT_TRUE(AudioMLItemsList::saveCollectionWithUrl(folder / "Bass.collection", items, {2}));

    const std::string text = readText(folder / "Bass.Tonalith");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("\": "), std::string::npos);
    EXPECT_EQ(text.find(", "), std::string::npos);
    const json root = json::parse(text);
    EXPECT_EQ(root["selectedIndexes"], json::array({2}));
    ASSERT_EQ(root["audioMLItems"].size(), 2u);
    EXPECT_EQ(root["audioMLItems"][0],
              json::parse(R"({"url":"file:///media/Samples/Bass/Sub%20Bass%2001.wav","collection":false,
                "overrideCategory":false,"category":"Bass: Synthesizer","probability":0.91,
                "secondaryCategory":"Keyboards: Piano","secondaryProbability":0.04,"primaryFrequency":55.1})"));
    EXPECT_EQ(root["audioMLItems"][1],
              json::parse(R"({"url":"file:///media/Samples/Pad%20%232.wav","collection":true,
                "overrideCategory":false,"probability":0,"secondaryProbability":0})"));
}

TEST(CollectionFile, SaveThenLoadGivesTheSameItemsAndSelection) {
    TempFolder folder;
    auto items = exampleItems();
    items.push_back(item(folder.path() / "na\xefve \xff.wav"));  // bytes that are not UTF-8 survive
    items.back()->overrideCategory = true;
    items.back()->category = "Pad";
    items.back()->probability = 1;
    ASSERT_TRUE(AudioMLItemsList::saveCollectionWithUrl(folder / "Mix", items, {0, 2}));

    const auto list = AudioMLItemsList::loadCollectionWithUrl(folder / "Mix.Tonalith");
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->needsToSave);
    EXPECT_EQ(list->selectedIndexes, (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(list->collectedCount, 1);
    ASSERT_EQ(list->audioMLItems.size(), items.size());
    EXPECT_EQ(list->filteredAudioMLItems, list->audioMLItems);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const AudioMLItem& a = *items[i];
        const AudioMLItem& b = *list->audioMLItems[i];
        EXPECT_EQ(a.url, b.url);
        EXPECT_EQ(a.collection, b.collection);
        EXPECT_EQ(a.overrideCategory, b.overrideCategory);
        EXPECT_EQ(a.category, b.category);
        EXPECT_EQ(a.probability, b.probability);
        EXPECT_EQ(a.secondaryCategory, b.secondaryCategory);
        EXPECT_EQ(a.secondaryProbability, b.secondaryProbability);
        EXPECT_EQ(a.primaryFrequency, b.primaryFrequency);
    }

    // An empty collection writes two empty arrays and loads as an empty list.
    ASSERT_TRUE(AudioMLItemsList::saveCollectionWithUrl(folder / "Empty", {}, {}));
    EXPECT_EQ(json::parse(readText(folder / "Empty.Tonalith")), json::parse(R"({"selectedIndexes":[],"audioMLItems":[]})"));
    const auto empty = AudioMLItemsList::loadCollectionWithUrl(folder / "Empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->audioMLItems.empty() && empty->selectedIndexes.empty());
}

TEST(CollectionFile, LoadReadsOptionalKeysAndFailsOnAWrongShape) {
    struct Case {
        const char* name;
        std::string text;
        bool loads;
    };
    const Case cases[] = {
        {"optional keys absent", collectionText("[]", {itemText("")}), true},
        {"optional keys null",
         collectionText("[]", {itemText(R"(,"overrideCategory":null,"category":null,"secondaryCategory":null,"primaryFrequency":null)")}),
         true},
        {"unknown keys are ignored", R"({"x":1,"selectedIndexes":[],"audioMLItems":[]})", true},
        {"integral index written with a fraction", collectionText("[0.0]", {itemText("")}), true},
        {"collection missing",
         collectionText("[]", {R"({"url":"file:///s/a.wav","probability":0,"secondaryProbability":0})"}), false},
        {"probability null", collectionText("[]", {itemText(R"(,"probability":null)")}), false},
        {"collection as a number", collectionText("[]", {itemText(R"(,"collection":1)")}), false},
        {"category as a number", collectionText("[]", {itemText(R"(,"category":3)")}), false},
        {"url that is not a URL", collectionText("[]", {itemText(R"(,"url":"not a url")")}), false},
        {"URL that names no local file", collectionText("[]", {itemText(R"(,"url":"http://host/a.wav")")}), false},
        {"fractional index", collectionText("[0.5]", {itemText("")}), false},
        {"selection missing", R"({"audioMLItems":[]})", false},
        {"items null", R"({"selectedIndexes":[],"audioMLItems":null})", false},
        {"not JSON", "{\"selectedIndexes\":[", false},
        {"not UTF-8", collectionText("[]", {itemText(",\"category\":\"\xff\"")}), false},
        {"an array at the root", "[]", false},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(folder / "C.Tonalith", c.text);
        const auto list = AudioMLItemsList::loadCollectionWithUrl(folder / "C");
        EXPECT_EQ(bool(list), c.loads);
        if (!list) continue;
        for (const auto& loaded : list->audioMLItems) {
            EXPECT_FALSE(loaded->overrideCategory);
            EXPECT_FALSE(loaded->category || loaded->secondaryCategory || loaded->primaryFrequency);
        }
    }
    EXPECT_FALSE(AudioMLItemsList::loadCollectionWithUrl(folder / "Missing"));
    EXPECT_EQ(readText(folder / "C.Tonalith"), "[]");  // a failed load touches nothing
}

TEST(CollectionFile, LoadReadsTheCollectionFileNotTheGivenOneAndChecksTheSelection) {
    TempFolder folder;
    const std::string three = itemText("") + "," + itemText("") + "," + itemText(R"(,"collection":true)");
    writeText(folder / "Kit.wav", "not a collection");
    struct Case { const char* selection; std::vector<int64_t> expected; };
    const Case cases[] = {{"[0,5]", {}}, {"[2]", {2}}, {"[]", {}}, {"[-1]", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        writeText(folder / "Kit.Tonalith", std::string(R"({"selectedIndexes":)") + c.selection + R"(,"audioMLItems":[)" + three + "]}");
        const auto list = AudioMLItemsList::loadCollectionWithUrl(folder / "Kit.collection");
        ASSERT_TRUE(list);
        EXPECT_EQ(list->audioMLItems.size(), 3u);
        EXPECT_EQ(list->collectedCount, 1);
        EXPECT_EQ(list->selectedIndexes, c.expected);
    }
}

TEST(CollectionFile, SaveFailuresLeaveTheOldFile) {
    TempFolder folder;
    ASSERT_TRUE(AudioMLItemsList::saveCollectionWithUrl(folder / "Keep", exampleItems(), {}));
    const std::string before = readText(folder / "Keep.Tonalith");

    auto bad = exampleItems();
    bad[0]->probability = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(AudioMLItemsList::saveCollectionWithUrl(folder / "Keep", bad, {}));
    EXPECT_EQ(readText(folder / "Keep.Tonalith"), before);

    EXPECT_FALSE(AudioMLItemsList::saveCollectionWithUrl(folder / "no-such-folder" / "Keep", exampleItems(), {}));
}

TEST(CollectionFile, AppendAddsItemsToAnExistingFileOnly) {
    TempFolder folder;
    ASSERT_TRUE(AudioMLItemsList::saveCollectionWithUrl(folder / "Drums", exampleItems(), {1}));
    const std::string before = readText(folder / "Drums.Tonalith");

    AudioMLItemSerialized dragged;
    dragged.url = "/s/kick.wav";
    dragged.collection = true;
    dragged.category = "Drums: Kick";
    dragged.probability = 0.7;

    EXPECT_FALSE(AudioMLItemsList::appendItems({}, folder / "Drums"));
    EXPECT_EQ(readText(folder / "Drums.Tonalith"), before);
    EXPECT_FALSE(AudioMLItemsList::appendItems({dragged}, folder / "Missing"));
    EXPECT_FALSE(fs::exists(folder / "Missing.Tonalith"));

    // Appending the same sound twice lists it twice; the stored selection is kept.
    ASSERT_TRUE(AudioMLItemsList::appendItems({dragged, dragged}, folder / "Drums.collection"));
    const auto list = AudioMLItemsList::loadCollectionWithUrl(folder / "Drums");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->audioMLItems.size(), 4u);
    EXPECT_EQ(list->audioMLItems[2]->url, fs::path("/s/kick.wav"));
    EXPECT_EQ(list->audioMLItems[3]->category, "Drums: Kick");
    EXPECT_EQ(list->audioMLItems[3]->probability, 0.7);
    EXPECT_EQ(list->collectedCount, 3);
    EXPECT_EQ(list->selectedIndexes, std::vector<int64_t>{1});
}
