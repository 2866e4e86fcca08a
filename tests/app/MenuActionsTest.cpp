// The menu actions over a real Library view and real collection files: what the list can do now
// enables its items, the settings items write their settings, and Open Recent lists what is still
// there and opens it.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <filesystem>

#include "app/CollectionDocuments.h"
#include "app/MenuActionRegistry.h"
#include "app/MenuActions.h"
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

struct MenuActionsTest : ::testing::Test {
    QApplication& app = test::application();  // before the list, a widget
    test::TempFolder folder;
    Defaults recentStore{folder / "defaults.json"};
    AudioListViewController list;
    CollectionDocuments docs{list, CollectionDocuments::Panels{}, recentStore};
    MenuActionRegistry actions{[this] {
        MenuListState state;
        state.numberOfSelectedItems = static_cast<int64_t>(list.selectedItemIndexs().size());
        state.allItemsCount = static_cast<int64_t>(list.allItems().size());
        return state;
    }};
    QMenu menu;

    void SetUp() override { defineMenuActions(actions, MenuActionOwners{nullptr, &list, &docs}); }
    void TearDown() override {
        Settings::setMostRecentCollectionURL(std::nullopt);
        Settings::setFileClassificationDurationUpperBound(300);
        Settings::setGuessFrequencyOnIgestion(true);
    }
    QAction* item(const std::string& action, int tag = 0) {
        QAction* made = actions.makeItem(QString::fromStdString(action), action, QKeySequence(), &menu);
        made->setData(tag);
        menu.addAction(made);
        return made;
    }
    fs::path collection(const std::string& name) {
        AudioMLItemSerialized stored;
        stored.url = folder / "kick.wav";
        const fs::path file = folder / name;
        EXPECT_TRUE(AudioMLItemsList::saveCollectionWithUrl(file, {stored.makeItem()}, {}));
        return file;
    }
};

TEST_F(MenuActionsTest, ListItemsFollowWhatTheListCanDoNow) {
    QAction* toWav = item("processConvertToWAV:");
    QAction* normalize = item("processNormalize:");
    QAction* clearBin = item("clearBin:");
    QAction* preferences = item("openPreferences:");
    actions.validateAll();
    EXPECT_FALSE(toWav->isEnabled());  // nothing selected to convert
    EXPECT_FALSE(normalize->isEnabled());
    EXPECT_FALSE(clearBin->isEnabled());
    EXPECT_TRUE(preferences->isEnabled());

    docs.openCollectionURL(collection("Drums.Tonalith"));
    ASSERT_TRUE(list.revealOpenedWithPathnames({(folder / "kick.wav").string()}));
    actions.validateAll();
    EXPECT_TRUE(toWav->isEnabled());
    EXPECT_FALSE(normalize->isEnabled());  // the sound list's own commands are not in this build

    // Every forwarded action is defined and names a list method.
    for (const auto& [action, method] : listForwardedActions()) {
        EXPECT_TRUE(actions.isDefined(action)) << action;
        EXPECT_EQ(action.back(), ':');
        EXPECT_FALSE(method.empty());
    }
    EXPECT_EQ(listForwardedActions().size(), 19u + 35u);
}

TEST_F(MenuActionsTest, SettingsItemsWriteTheirSettings) {
    QAction* thirty = item("classifyDurationAction:", 30);
    QAction* fiveMinutes = item("classifyDurationAction:", 300);
    actions.validateAll();
    EXPECT_TRUE(fiveMinutes->isChecked());
    thirty->trigger();
    EXPECT_EQ(Settings::fileClassificationDurationUpperBound(), 30.0);
    EXPECT_TRUE(thirty->isChecked());
    EXPECT_FALSE(fiveMinutes->isChecked());

    Settings::setGuessFrequencyOnIgestion(false);
    QAction* guess = item("guessFrequencyOnAdding:");
    actions.validateAll();
    guess->trigger();
    EXPECT_TRUE(Settings::guessFrequencyOnIgestion());
    EXPECT_TRUE(guess->isChecked());
    guess->trigger();
    EXPECT_FALSE(Settings::guessFrequencyOnIgestion());
    EXPECT_FALSE(guess->isChecked());
}

TEST_F(MenuActionsTest, OpenRecentListsTheCollectionsStillThereAndOpensThem) {
    const fs::path drums = collection("Drums.Tonalith");
    const fs::path keys = collection("Keys.Tonalith");
    const fs::path gone = collection("Gone.Tonalith");
    for (const fs::path& file : {drums, keys, gone}) docs.openCollectionURL(file);
    fs::remove(gone);

    QMenu openRecent;
    installOpenRecentMenu(openRecent, actions, docs);
    emit openRecent.aboutToShow();
    EXPECT_EQ(test::menuTitles(&openRecent), (QStringList{"Keys.Tonalith", "Drums.Tonalith", "-", "Clear Menu"}));
    QAction* drumsItem = openRecent.actions()[1];
    EXPECT_TRUE(drumsItem->isEnabled());
    drumsItem->trigger();
    EXPECT_EQ(docs.currentOpenURL(), drums);

    openRecent.actions().last()->trigger();  // Clear Menu
    emit openRecent.aboutToShow();
    EXPECT_EQ(test::menuTitles(&openRecent), (QStringList{"-", "Clear Menu"}));
    EXPECT_FALSE(openRecent.actions().last()->isEnabled());
}

}  // namespace
}  // namespace tl
