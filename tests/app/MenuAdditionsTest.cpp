// The launch-time editing of the main menu: what is inserted where, what is hidden, what a missing
// anchor or menu skips, and the Dev menu's installer.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/MainMenu.h"
#include "app/MenuActionRegistry.h"
#include "app/MenuAdditions.h"
#include "support/TestApplication.h"

namespace tl {
namespace {

struct MenuAdditionsTest : ::testing::Test {
    QApplication& app = test::application();
    MenuActionRegistry actions{[] { return MenuListState{}; }};
    QMenuBar bar;

    QMenu* menu(const QString& title) {
        for (QAction* item : bar.actions())
            if (item->menu() && item->text() == title) return item->menu();
        return nullptr;
    }
    // The actions of a menu's items in order; a separator reads "-", an item without one its title.
    static QStringList actionsOf(const QMenu& menu) {
        QStringList out;
        for (QAction* item : menu.actions()) {
            const std::string action = MenuActionRegistry::actionOf(*item);
            out << (item->isSeparator() ? QString("-") : action.empty() ? item->text() : QString::fromStdString(action));
        }
        return out;
    }
    static QAction* find(const QMenu& menu, const std::string& action) {
        for (QAction* item : menu.actions()) {
            if (MenuActionRegistry::actionOf(*item) == action) return item;
            if (item->menu())
                if (QAction* inner = find(*item->menu(), action)) return inner;
        }
        return nullptr;
    }
};

TEST_F(MenuAdditionsTest, TheFullMenuGetsEachAdditionInItsPlace) {
    MainMenu::build(bar);
    const int topMenus = static_cast<int>(bar.actions().size());
    MenuAdditions::apply(bar, actions, false);

    const QStringList window = actionsOf(*menu("Window"));
    const int instruments = static_cast<int>(window.indexOf("instrumentsWindow:"));
    ASSERT_GE(instruments, 0);
    EXPECT_EQ(window.value(instruments + 1), "arrangerWindow:");
    EXPECT_EQ(window.count("arrangerWindow:"), 1);

    const QStringList file = actionsOf(*menu("File"));
    const int saveAs = static_cast<int>(file.indexOf("saveDocumentAs:"));
    ASSERT_GE(saveAs, 0);
    EXPECT_EQ(file.mid(saveAs, 3), (QStringList{"saveDocumentAs:", "-", "openProject:"}));

    // Every capabilities item is hidden; without a developer build there is no Dev menu.
    EXPECT_FALSE(find(*menu("Window"), "showCapabilities:")->isVisible());
    EXPECT_EQ(menu("Dev"), nullptr);
    EXPECT_EQ(bar.actions().size(), topMenus);

    const QStringList view = actionsOf(*menu("View"));
    EXPECT_EQ(view.mid(view.size() - 5),
              (QStringList{"-", "toggleToolDockCompact:", "nextRoom:", "previousRoom:", "popOutRoom:"}));
    QAction* next = find(*menu("View"), "nextRoom:");
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab));
    EXPECT_EQ(find(*menu("View"), "previousRoom:")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
    EXPECT_TRUE(find(*menu("View"), "toggleToolDockCompact:")->isCheckable());
    EXPECT_EQ(next->text(), "Next Room");
}

TEST_F(MenuAdditionsTest, AMissingAnchorOrMenuSkipsOnlyWhatNeedsIt) {
    // No instruments item and no View menu: no Arranger and no dock items; the rest is unaffected.
    QMenu* file = bar.addMenu("File");
    actions.bind(*file->addAction("New Collection"), "newDocument:");
    actions.bind(*file->addAction("Save As"), "saveDocumentAs:");
    QMenu* window = bar.addMenu("Window");
    QMenu* nested = window->addMenu("Catalogues");
    QAction* deepCapabilities = nested->addAction("Capabilities");
    actions.bind(*deepCapabilities, "showCapabilities:");
    QAction* topCapabilities = window->addAction("Capabilities");
    actions.bind(*topCapabilities, "showCapabilities:");

    MenuAdditions::apply(bar, actions, false);
    EXPECT_EQ(find(*window, "arrangerWindow:"), nullptr);
    EXPECT_EQ(actionsOf(*file), (QStringList{"newDocument:", "saveDocumentAs:", "-", "openProject:"}));
    EXPECT_FALSE(deepCapabilities->isVisible());
    EXPECT_FALSE(topCapabilities->isVisible());
    EXPECT_EQ(actionsOf(*window), (QStringList{"Catalogues", "showCapabilities:"}));
    EXPECT_EQ(bar.actions().size(), 2);

    // Save As outside the File menu: Open Project follows it there, and File gets no separator.
    QMenuBar other;
    QMenu* otherFile = other.addMenu("File");
    actions.bind(*otherFile->addAction("New Collection"), "newDocument:");
    QMenu* edit = other.addMenu("Edit");
    actions.bind(*edit->addAction("Save As"), "saveDocumentAs:");
    MenuAdditions::apply(other, actions, false);
    EXPECT_EQ(actionsOf(*otherFile), QStringList{"newDocument:"});
    EXPECT_EQ(actionsOf(*edit), (QStringList{"saveDocumentAs:", "openProject:"}));
}

TEST_F(MenuAdditionsTest, TheDevMenuStandsBeforeHelpAndKeepsItsCapabilitiesItem) {
    MainMenu::build(bar);
    MenuAdditions::apply(bar, actions, true);
    const QList<QAction*> top = bar.actions();
    int dev = -1;
    for (int i = 0; i < top.size(); ++i)
        if (top[i]->text() == "Dev") dev = i;
    ASSERT_GE(dev, 0);
    ASSERT_LT(dev + 1, top.size());
    EXPECT_EQ(top[dev + 1]->text(), "Help");
    EXPECT_EQ(actionsOf(*top[dev]->menu()),
              (QStringList{"judgeWindow:", "activityWindow:", "showCapabilities:", "connectChatGPT:",
                           "addSelectionAsWavetable:", "exportStockWavetables:"}));
    EXPECT_EQ(test::menuTitles(top[dev]->menu()).value(3), QString::fromUtf8("Connect ChatGPT\u2026"));
    EXPECT_TRUE(find(*top[dev]->menu(), "showCapabilities:")->isVisible());
    EXPECT_FALSE(find(*menu("Window"), "showCapabilities:")->isVisible());

    // Without a Help menu it goes last.
    QMenuBar plain;
    plain.addMenu("File");
    MenuAdditions::installDevMenu(plain, actions);
    EXPECT_EQ(plain.actions().last()->text(), "Dev");
}

}  // namespace
}  // namespace tl
