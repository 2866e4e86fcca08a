// The quit questions in their order over a real Library list and real collection files; the
// editors' guard, the sheet and the application's terminate are recorded through the services.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/CollectionDocuments.h"
#include "app/QuitSequence.h"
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
using Reply = QuitSequence::Reply;

std::shared_ptr<AudioMLItem> itemAt(const fs::path& path) {
    AudioMLItemSerialized stored;
    stored.url = path;
    return stored.makeItem();
}

struct QuitSequenceTest : ::testing::Test {
    QApplication& app = test::application();  // before the list, a widget
    test::TempFolder folder;
    Defaults recentStore{folder / "defaults.json"};
    AudioListViewController list;
    CollectionDocuments docs{list, CollectionDocuments::Panels{}, recentStore};
    std::vector<std::string> calls;
    bool unsavedEditors = false;
    bool editorsResolve = true;
    bool confirm = true;
    std::function<void(int)> sheetCompletion;
    QuitSequence quit{list, docs, services()};

    QuitSequence::Services services() {
        QuitSequence::Services s;
        s.hasUnsavedEditors = [this] { return unsavedEditors; };
        s.resolveUnsavedEditors = [this] { calls.push_back("resolve"); return editorsResolve; };
        s.confirmWillAskToSave = [this](bool mayAsk) { calls.push_back(mayAsk ? "confirm(save may follow)" : "confirm"); return confirm; };
        s.setBypass = [this](bool on) { calls.push_back(on ? "bypass on" : "bypass off"); };
        s.forgetDecisions = [this] { calls.push_back("forget"); };
        s.showSaveSheet = [this](std::function<void(int)> done) { calls.push_back("sheet"); sheetCompletion = std::move(done); };
        s.showError = [this](const std::string& message) { calls.push_back("error: " + message); };
        s.cancelScans = [this] { calls.push_back("cancel scans"); };
        s.terminate = [this] { calls.push_back("terminate"); };
        return s;
    }

    // A named collection on disk, shown, with one sound added since it was saved.
    fs::path showUnsavedCollection(const fs::path& file) {
        Settings::setMostRecentCollectionURL(std::nullopt);
        EXPECT_TRUE(AudioMLItemsList::saveCollectionWithUrl(file, {itemAt("/sounds/kick.wav")}, {}));
        docs.openCollectionURL(file);
        list.itemList().append(itemAt("/sounds/snare.wav"));
        list.itemList().needsToSave = true;
        return file;
    }
    size_t itemsOnDisk(const fs::path& file) { return AudioMLItemsList::loadCollectionWithUrl(file)->audioMLItems.size(); }
    void TearDown() override { Settings::setMostRecentCollectionURL(std::nullopt); }
};

TEST_F(QuitSequenceTest, NothingUnsavedStopsScansAndQuitsAtOnce) {
    EXPECT_EQ(quit.applicationShouldTerminate(), Reply::terminateNow);
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm", "cancel scans"}));
    EXPECT_TRUE(quit.quitApproved());
}

TEST_F(QuitSequenceTest, AnUnsavedCollectionAsksAndEachAnswerDoesWhatItSays) {
    const fs::path drums = showUnsavedCollection(folder / "Drums.Tonalith");

    // Cancel: nothing stopped, nothing written, the next quit asks again.
    EXPECT_EQ(quit.applicationShouldTerminate(), Reply::terminateCancel);
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm(save may follow)", "sheet"}));
    calls.clear();
    sheetCompletion(QuitSequence::cancelResponse);
    EXPECT_EQ(calls, std::vector<std::string>{"forget"});
    EXPECT_FALSE(quit.quitApproved());
    EXPECT_EQ(itemsOnDisk(drums), 1u);

    // Save: scans stopped first, the list written, then the quit is asked for again and allowed.
    calls.clear();
    EXPECT_EQ(quit.applicationShouldTerminate(), Reply::terminateCancel);
    sheetCompletion(QuitSequence::saveResponse);
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm(save may follow)", "sheet", "cancel scans", "bypass on", "terminate"}));
    EXPECT_EQ(itemsOnDisk(drums), 2u);
    calls.clear();
    EXPECT_EQ(quit.applicationShouldTerminate(), Reply::terminateNow);
    EXPECT_TRUE(calls.empty());
}

TEST_F(QuitSequenceTest, DontSaveQuitsWithoutWriting) {
    const fs::path drums = showUnsavedCollection(folder / "Drums.Tonalith");
    EXPECT_EQ(quit.applicationShouldTerminate(), Reply::terminateCancel);
    sheetCompletion(QuitSequence::dontSaveResponse);
    EXPECT_TRUE(quit.quitApproved());
    EXPECT_EQ(calls.back(), "terminate");
    EXPECT_EQ(itemsOnDisk(drums), 1u);
}

TEST_F(QuitSequenceTest, AFailedSaveShowsTheErrorAndCancelsTheQuit) {
    const fs::path drums = showUnsavedCollection(folder / "Drums.Tonalith");
    // The folder becomes a file: the collection can no longer be written there.
    fs::remove_all(folder.path());
    test::writeText(folder.path(), "in the way");
    EXPECT_EQ(quit.applicationShouldTerminate(), Reply::terminateCancel);
    calls.clear();
    sheetCompletion(QuitSequence::saveResponse);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "cancel scans");
    EXPECT_NE(calls[1].find("error: The collection \u201cDrums\u201d could not be saved"), std::string::npos) << calls[1];
    EXPECT_EQ(calls[2], "forget");
    EXPECT_FALSE(quit.quitApproved());
    EXPECT_TRUE(list.needsToSave());
    fs::remove(folder.path());
    fs::create_directories(folder.path());
}

TEST_F(QuitSequenceTest, AnUnsavedPlaygroundIsSavedSilently) {
    fs::create_directories(CollectionDocuments::untitledCollectionFilename().parent_path());
    docs.newCollection();
    list.itemList().append(itemAt("/sounds/clap.wav"));
    list.itemList().needsToSave = true;
    EXPECT_EQ(quit.applicationShouldTerminate(), Reply::terminateNow);
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm", "cancel scans"}));
    EXPECT_EQ(itemsOnDisk(CollectionDocuments::untitledCollectionFilename()), 1u);
    fs::remove(CollectionDocuments::untitledCollectionFilename());
}

TEST_F(QuitSequenceTest, CancellingAnEditorOrTheConfirmQuestionStopsTheQuitAndTheNextAsksAgain) {
    unsavedEditors = true;
    editorsResolve = false;
    EXPECT_EQ(quit.applicationShouldTerminate(), Reply::terminateCancel);
    EXPECT_EQ(calls, (std::vector<std::string>{"resolve", "bypass off", "forget"}));

    calls.clear();
    unsavedEditors = false;
    confirm = false;
    EXPECT_EQ(quit.applicationShouldTerminate(), Reply::terminateCancel);
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm", "forget"}));
    EXPECT_FALSE(quit.quitApproved());
}

}  // namespace
}  // namespace tl
