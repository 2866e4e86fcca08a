// Opening, starting and saving collections against real collection files in a test folder, with
// the panels replaced by the answer a person would give.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/CollectionDocuments.h"
#include "foundation/Settings.h"
#include "library/AudioMLItem.h"
#include "library/AudioMLItemSerialized.h"
#include "library/AudioMLItemsList.h"
#include "platform/Defaults.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/library/AudioListViewController.h"

namespace tl {
namespace {
namespace fs = std::filesystem;

std::shared_ptr<AudioMLItem> itemAt(const fs::path& path) {
    AudioMLItemSerialized stored;
    stored.url = path;
    return stored.makeItem();
}

// Writes a collection file holding the given sound paths.
fs::path collectionWith(const fs::path& file, const std::vector<fs::path>& sounds) {
    std::vector<AudioMLItemsList::ItemRef> items;
    for (const auto& sound : sounds) items.push_back(itemAt(sound));
    EXPECT_TRUE(AudioMLItemsList::saveCollectionWithUrl(file, items, {}));
    return file;
}

struct CollectionDocumentsTest : ::testing::Test {
    void SetUp() override {
        Settings::setMostRecentCollectionURL(std::nullopt);
        panels.chooseCollectionToOpen = [this] { return openAnswer; };
        panels.chooseCollectionToSave = [this] { ++savePanelsShown; return saveAnswer; };
    }
    void TearDown() override { Settings::setMostRecentCollectionURL(std::nullopt); }

    QApplication& app = test::application();  // before the list, a widget
    test::TempFolder folder;
    Defaults recentStore{folder / "defaults.json"};
    AudioListViewController list;
    std::optional<fs::path> openAnswer;
    std::optional<fs::path> saveAnswer;
    int savePanelsShown = 0;
    CollectionDocuments::Panels panels;
};

TEST_F(CollectionDocumentsTest, OpeningLoadsTheListAndFollowsTheMostRecentCollection) {
    CollectionDocuments docs(list, panels, recentStore);
    const fs::path drums = collectionWith(folder / "Drums.Tonalith", {"/sounds/kick.wav", "/sounds/snare.wav"});
    docs.openCollectionURL(drums);
    EXPECT_EQ(docs.currentOpenURL(), drums);
    EXPECT_EQ(Settings::mostRecentCollectionURL(), drums);
    EXPECT_EQ(list.allItems().size(), 2u);
    EXPECT_EQ(docs.recentDocumentURLs(), std::vector<fs::path>{drums});

    // Already shown: not reloaded even though the file changed on disk.
    collectionWith(drums, {"/sounds/kick.wav"});
    docs.openCollectionURL(drums);
    EXPECT_EQ(list.allItems().size(), 2u);

    // Unreadable or not a collection, or nothing: nothing changes.
    test::writeText(folder / "Broken.Tonalith", "not a collection");
    docs.openCollectionURL(folder / "Broken.Tonalith");
    docs.openCollectionURL(folder / "Missing.Tonalith");
    docs.openCollectionURL(std::nullopt);
    EXPECT_EQ(docs.currentOpenURL(), drums);
    EXPECT_EQ(list.allItems().size(), 2u);

    // The playground opens but never joins the recent documents.
    fs::create_directories(CollectionDocuments::untitledCollectionFilename().parent_path());
    collectionWith(CollectionDocuments::untitledCollectionFilename(), {"/sounds/pad.wav"});
    docs.openCollectionURL(CollectionDocuments::untitledCollectionFilename());
    EXPECT_TRUE(list.playgroundIsSelected());
    EXPECT_EQ(docs.recentDocumentURLs(), std::vector<fs::path>{drums});
    fs::remove(CollectionDocuments::untitledCollectionFilename());
}

TEST_F(CollectionDocumentsTest, FilesFromOutsideOpenOnlyTheFirstCollectionByItsExactExtension) {
    const fs::path keys = collectionWith(folder / "Keys.Tonalith", {"/sounds/piano.wav"});
    const fs::path pads = collectionWith(folder / "Pads.Tonalith", {"/sounds/a.wav", "/sounds/b.wav"});
    const fs::path lowerCase = folder / "Lower.tonalith";
    fs::copy_file(pads, lowerCase);
    {
        CollectionDocuments docs(list, panels, recentStore);
        docs.openFiles({"/sounds/kick.wav", keys.string(), pads.string()});
        EXPECT_EQ(docs.currentOpenURL(), keys);
        EXPECT_EQ(list.allItems().size(), 1u);
    }
    {
        // Not a collection by case: it goes to the list, which shows a sound it already holds.
        CollectionDocuments docs(list, panels, recentStore);
        docs.openFiles({lowerCase.string()});
        EXPECT_FALSE(docs.currentOpenURL());
        docs.openFiles({"/sounds/piano.wav"});
        EXPECT_EQ(list.selectedItemIndexs(), std::vector<int64_t>{0});
    }
}

TEST_F(CollectionDocumentsTest, SaveWritesTheShownListIntoTheMostRecentCollection) {
    CollectionDocuments docs(list, panels, recentStore);
    EXPECT_FALSE(docs.saveCollection());  // no collection recorded yet
    const fs::path drums = collectionWith(folder / "Drums.Tonalith", {"/sounds/kick.wav"});
    docs.openCollectionURL(drums);
    list.itemList().append(itemAt("/sounds/snare.wav"));
    list.itemList().needsToSave = true;
    ASSERT_TRUE(docs.saveCollection());
    EXPECT_FALSE(list.needsToSave());
    EXPECT_EQ(AudioMLItemsList::loadCollectionWithUrl(drums)->audioMLItems.size(), 2u);

    ASSERT_TRUE(docs.saveCollectionAsEmpty());
    EXPECT_TRUE(AudioMLItemsList::loadCollectionWithUrl(drums)->audioMLItems.empty());
}

TEST_F(CollectionDocumentsTest, SaveAsRecordsTheNewCollectionOnlyOnceItWasWritten) {
    CollectionDocuments docs(list, panels, recentStore);
    saveAnswer = folder / "New.Tonalith";
    docs.saveDocumentAs(true);
    EXPECT_EQ(savePanelsShown, 0);  // an empty list shows no panel

    const fs::path drums = collectionWith(folder / "Drums.Tonalith", {"/sounds/kick.wav"});
    docs.openCollectionURL(drums);

    // A folder that cannot be written: the write fails, and the plain save still aims at Drums.
    saveAnswer = folder / "missing-folder" / "New.Tonalith";
    docs.saveDocumentAs(true);
    EXPECT_EQ(savePanelsShown, 1);
    EXPECT_EQ(Settings::mostRecentCollectionURL(), drums);
    EXPECT_EQ(docs.currentOpenURL(), drums);

    saveAnswer = std::nullopt;  // cancelled
    docs.saveDocumentAs(true);
    EXPECT_EQ(Settings::mostRecentCollectionURL(), drums);

    saveAnswer = folder / "Copy.Tonalith";
    docs.saveDocumentAs(true);
    EXPECT_EQ(Settings::mostRecentCollectionURL(), *saveAnswer);
    EXPECT_EQ(docs.currentOpenURL(), *saveAnswer);
    EXPECT_EQ(docs.recentDocumentURLs().front(), *saveAnswer);
    EXPECT_EQ(AudioMLItemsList::loadCollectionWithUrl(*saveAnswer)->audioMLItems.size(), 1u);
}

TEST_F(CollectionDocumentsTest, NewCollectionShowsThePlaygroundWhichIsSavedSilentlyAndThePreviousCanBeReopened) {
    CollectionDocuments docs(list, panels, recentStore);
    const fs::path drums = collectionWith(folder / "Drums.Tonalith", {"/sounds/kick.wav"});
    docs.openCollectionURL(drums);
    docs.newCollection();
    EXPECT_TRUE(list.allItems().empty());
    EXPECT_TRUE(list.playgroundIsSelected());
    EXPECT_EQ(Settings::mostRecentCollectionURL(), CollectionDocuments::untitledCollectionFilename());

    list.itemList().append(itemAt("/sounds/clap.wav"));
    fs::create_directories(CollectionDocuments::untitledCollectionFilename().parent_path());
    docs.saveBinIfNeeded();
    EXPECT_EQ(docs.currentOpenURL(), CollectionDocuments::untitledCollectionFilename());
    EXPECT_EQ(AudioMLItemsList::loadCollectionWithUrl(CollectionDocuments::untitledCollectionFilename())->audioMLItems.size(), 1u);

    docs.openCollectionURL(drums);
    EXPECT_EQ(list.allItems().size(), 1u);
    EXPECT_FALSE(list.playgroundIsSelected());
    fs::remove(CollectionDocuments::untitledCollectionFilename());
}

TEST_F(CollectionDocumentsTest, OpenRecentOutlivesTheProcessNewestFirstCappedAndWithoutMissingFiles) {
    std::vector<fs::path> opened;
    {
        CollectionDocuments docs(list, panels, recentStore);
        for (int i = 0; i < 12; ++i) {
            opened.push_back(collectionWith(folder / ("Set " + std::to_string(i) + ".Tonalith"), {"/sounds/kick.wav"}));
            docs.openCollectionURL(opened.back());
        }
        docs.openCollectionURL(opened[5]);  // opened again: to the front, once
    }
    // A later launch reads them from the defaults file.
    ASSERT_TRUE(recentStore.sync());
    Defaults reread(folder / "defaults.json");
    CollectionDocuments docs(list, panels, reread);
    std::vector<fs::path> expected = {opened[5], opened[11], opened[10], opened[9], opened[8],
                                      opened[7], opened[6], opened[4], opened[3], opened[2]};
    EXPECT_EQ(docs.recentDocumentURLs(), expected);

    // A collection deleted since is dropped as the list is read, and stays dropped.
    fs::remove(opened[11]);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(docs.recentDocumentURLs(), expected);
    ASSERT_TRUE(reread.value(CollectionDocuments::recentDocumentsKey));
    EXPECT_EQ(reread.value(CollectionDocuments::recentDocumentsKey)->size(), expected.size());

    // A stored value of the wrong shape reads as nothing; relative paths never count.
    reread.set(CollectionDocuments::recentDocumentsKey, nlohmann::json::array({"relative.Tonalith", 7}));
    EXPECT_TRUE(docs.recentDocumentURLs().empty());
    reread.set(CollectionDocuments::recentDocumentsKey, "not a list");
    EXPECT_TRUE(docs.recentDocumentURLs().empty());

    docs.openCollectionURL(opened[0]);
    docs.clearRecentDocuments();
    EXPECT_TRUE(docs.recentDocumentURLs().empty());
}

}  // namespace
}  // namespace tl
