// Every menu item through one registry: what enables it, what checks it, what choosing it does,
// and the launch-time editing of menus by action.
#include <gtest/gtest.h>

#include <QAction>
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

}  // namespace
}  // namespace tl
