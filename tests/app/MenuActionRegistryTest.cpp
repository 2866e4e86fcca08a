// Every menu item through one registry: what enables it, what checks it, what choosing it does,
// and the launch-time editing of menus by action.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>

#include "app/MenuActionRegistry.h"
#include "foundation/Settings.h"
#include "support/TestApplication.h"

namespace tl {
namespace {

struct MenuActionRegistryTest : ::testing::Test {
    QApplication& app = test::application();
    MenuListState list;
    MenuActionRegistry registry{[this] { return list; }};
    QMenu menu;
    std::vector<std::string> performed;

    QAction* item(const std::string& action, int tag = 0) {
        if (!registry.isDefined(action)) registry.define(action, [this, action](QAction&) { performed.push_back(action); });
        QAction* made = registry.makeItem(QString::fromStdString(action), action, QKeySequence(), &menu);
        made->setData(tag);
        menu.addAction(made);
        return made;
    }
    void TearDown() override {
        Settings::setMostRecentCollectionURL(std::nullopt);
        Settings::setEnableClassficationOverrides(false);
        Settings::setShowSecondGuesses(false);
        Settings::setGuessFrequencyOnIgestion(true);
        Settings::setShowFileManagerBar(false);
    }
};

TEST_F(MenuActionRegistryTest, EnablesEachItemByTheListAndTheSettings) {
    struct Case { const char* action; MenuListState list; bool enabled; };
    const MenuListState empty{0, 0, false, false};
    const MenuListState unselected{0, 3, false, false};
    const MenuListState selected{1, 3, true, false};
    const Case cases[] = {
        {"export:", unselected, false},           {"export:", selected, true},
        {"moveToTrash:", unselected, false},      {"guessFrequency:", selected, true},
        {"rescanCurrentFolder:", unselected, false}, {"rescanCurrentFolder:", selected, true},
        {"saveDocumentAs:", empty, false},        {"saveDocumentAs:", unselected, true},
        {"clearAllItems:", empty, false},         {"removeDuplicateItems:", unselected, true},
        {"clearMissingItems:", empty, false},     {"shareVideo:", unselected, false},
        {"addSelectedItemsToCollection:", unselected, false}, {"removeSelectedItemsFromCollection:", unselected, false},
        {"addFinderTagsToSelectedItems:", unselected, false}, {"addFinderTagsToSelectedItems:", selected, true},
        {"saveDocument:", empty, true},           // a last collection is recorded below
        {"newDocument:", empty, true},
    };
    Settings::setMostRecentCollectionURL(std::filesystem::path("/tmp/Drums.Tonalith"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.list.numberOfSelectedItems) + "/" +
                     std::to_string(c.list.allItemsCount));
        list = c.list;
        EXPECT_EQ(registry.validateMenuItem(*item(c.action)), c.enabled);
    }
    Settings::setMostRecentCollectionURL(std::nullopt);
    EXPECT_FALSE(registry.validateMenuItem(*item("saveDocument:")));

    // An action nobody performs stays disabled, whatever the rules say.
    QAction* orphan = registry.makeItem("Open Project…", "openProject:", QKeySequence(), &menu);
    EXPECT_FALSE(registry.validateMenuItem(*orphan));
    orphan->setEnabled(true);
    orphan->trigger();
    EXPECT_TRUE(performed.empty());
}

TEST_F(MenuActionRegistryTest, ChecksItemsFromTheSettings) {
    Settings::setFileClassificationDurationUpperBound(300.0);
    QAction* thirty = item("classifyDurationAction:", 30);
    QAction* threeHundred = item("classifyDurationAction:", 300);
    registry.validateAll();
    EXPECT_FALSE(thirty->isChecked());
    EXPECT_TRUE(threeHundred->isChecked());
    Settings::setFileClassificationDurationUpperBound(299.9);  // cut to whole seconds: 299
    registry.validateAll();
    EXPECT_FALSE(threeHundred->isChecked());

    // With overrides on, second guesses show unchecked and disabled whatever their own setting.
    QAction* secondGuesses = item("showSecondGuesses:");
    Settings::setShowSecondGuesses(true);
    EXPECT_TRUE(registry.validateMenuItem(*secondGuesses));
    EXPECT_TRUE(secondGuesses->isChecked());
    Settings::setEnableClassficationOverrides(true);
    EXPECT_FALSE(registry.validateMenuItem(*secondGuesses));
    EXPECT_FALSE(secondGuesses->isChecked());

    // The other toggles mirror their settings.
    Settings::setGuessFrequencyOnIgestion(true);
    Settings::setShowFileManagerBar(true);
    QAction* guessOnAdding = item("guessFrequencyOnAdding:");
    QAction* copyBar = item("showFileManagerBar:");
    QAction* overrides = item("enableClassificationOverrides:");
    registry.validateAll();
    EXPECT_TRUE(guessOnAdding->isChecked());
    EXPECT_TRUE(copyBar->isChecked());
    EXPECT_TRUE(overrides->isChecked());
    Settings::setGuessFrequencyOnIgestion(false);
    Settings::setShowFileManagerBar(false);
    registry.validateAll();
    EXPECT_FALSE(guessOnAdding->isChecked());
    EXPECT_FALSE(copyBar->isChecked());

    list.isColumnBrowserVisible = true;
    QAction* browser = item("showColumnBrowser:");
    registry.validateAll();
    EXPECT_TRUE(browser->isChecked());
}

TEST_F(MenuActionRegistryTest, PerformsOnlyThroughValidation) {
    QAction* save = item("saveDocumentAs:");
    list.allItemsCount = 0;
    registry.perform(*save);  // as a shortcut would, with the item left enabled
    EXPECT_TRUE(performed.empty());
    list.allItemsCount = 2;
    registry.validateAll();
    save->trigger();
    EXPECT_EQ(performed, std::vector<std::string>{"saveDocumentAs:"});
}

TEST_F(MenuActionRegistryTest, InsertsAfterTheFirstAnchorDepthFirstAndHidesAtAnyDepth) {
    item("showSoundsWindow:");
    QMenu* rooms = menu.addMenu("Rooms");
    QAction* instruments = registry.makeItem("Instruments", "instrumentsWindow:", QKeySequence(), rooms);
    rooms->addAction(instruments);
    rooms->addAction(registry.makeItem("Capabilities", "showCapabilities:", QKeySequence(), rooms));
    QAction* topCapabilities = item("showCapabilities:");

    EXPECT_TRUE(registry.insertMenuItemWithTitle("Arranger", "arrangerWindow:", QKeySequence(), "instrumentsWindow:", menu));
    ASSERT_EQ(rooms->actions().size(), 3);
    EXPECT_EQ(rooms->actions()[1]->text(), "Arranger");
    EXPECT_EQ(MenuActionRegistry::actionOf(*rooms->actions()[1]), "arrangerWindow:");
    const int before = static_cast<int>(menu.actions().size());
    EXPECT_FALSE(registry.insertMenuItemWithTitle("Arranger", "arrangerWindow:", QKeySequence(), "missing:", menu));
    EXPECT_EQ(menu.actions().size(), before);

    MenuActionRegistry::hideMenuItemsWithAction("showCapabilities:", menu);
    EXPECT_FALSE(topCapabilities->isVisible());
    EXPECT_FALSE(rooms->actions()[2]->isVisible());
    EXPECT_TRUE(instruments->isVisible());
}

TEST_F(MenuActionRegistryTest, AdoptedItemsActOnlyThroughTheRegistryAndOwnersThatCannotActDisableThem) {
    // A tagged item that acted on its own before the launch bound it.
    QAction* about = menu.addAction("About");
    int ownCalls = 0;
    QObject::connect(about, &QAction::triggered, [&ownCalls] { ++ownCalls; });
    MenuActionRegistry::tagItem(*about, "aboutWindow:");
    about->trigger();
    EXPECT_EQ(ownCalls, 1);

    bool ownerReady = false;
    registry.define("aboutWindow:", [this](QAction&) { performed.push_back("aboutWindow:"); },
                    [&ownerReady] { return ownerReady; });
    registry.adopt(menu);
    registry.adopt(menu);  // a second adoption binds nothing twice
    EXPECT_FALSE(registry.validateMenuItem(*about));
    about->setEnabled(true);
    about->trigger();
    EXPECT_TRUE(performed.empty());
    ownerReady = true;
    EXPECT_TRUE(registry.validateMenuItem(*about));
    about->trigger();
    EXPECT_EQ(performed, std::vector<std::string>{"aboutWindow:"});
    EXPECT_EQ(ownCalls, 1);
}

TEST_F(MenuActionRegistryTest, AChosenToggleReadsTheStateItShowedWhenChosen) {
    // Qt flips a checkable item before reporting the click; the action sees the shown state, and
    // validation afterwards shows the setting.
    std::vector<bool> seen;
    registry.define("showSecondGuesses:", [&seen](QAction& item) {
        seen.push_back(item.isChecked());
        Settings::setShowSecondGuesses(!item.isChecked());
    });
    QAction* toggle = registry.makeItem("Show Second Guesses", "showSecondGuesses:", QKeySequence(), &menu);
    registry.validateAll();
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    toggle->trigger();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(Settings::showSecondGuesses());
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(MenuActionRegistryTest, ItemsAMenuMakesAsItOpensAreTakenOverAndCheckedByTheirRule) {
    // Like the device menus: radio items made afresh each time the menu opens, each holding its
    // device and acting on its own until the registry takes it over.
    std::string current = "b";
    int ownCalls = 0;
    QMenu devices("Devices");
    QObject::connect(&devices, &QMenu::aboutToShow, &devices, [&] {
        devices.clear();
        auto* group = new QActionGroup(&devices);
        for (const char* device : {"", "a", "b"}) {
            QAction* made = devices.addAction(device);
            made->setCheckable(true);
            made->setData(QString(device));
            group->addAction(made);
            QObject::connect(made, &QAction::triggered, [&ownCalls] { ++ownCalls; });
            MenuActionRegistry::tagItem(*made, "chooseDevice:");
        }
    });
    registry.define("chooseDevice:", [&current](QAction& item) { current = item.data().toString().toStdString(); });
    registry.defineCheckState("chooseDevice:", [&current](const QAction& item) {
        return item.data().toString().toStdString() == current;
    });
    menu.addMenu(&devices);
    registry.validateBeforeShowing(menu);

    const auto checked = [&devices] {
        std::vector<bool> states;
        for (QAction* item : devices.actions()) states.push_back(item->isChecked());
        return states;
    };
    for (int opening = 0; opening < 2; ++opening) {
        emit devices.aboutToShow();
        ASSERT_EQ(devices.actions().size(), 3);
        EXPECT_EQ(checked(), (std::vector<bool>{false, false, true})) << "opening " << opening;
    }
    devices.actions()[1]->trigger();
    EXPECT_EQ(current, "a");
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    devices.actions()[0]->trigger();  // the empty choice is a choice too
    EXPECT_EQ(current, "");
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(ownCalls, 0);
}

}  // namespace
}  // namespace tl
