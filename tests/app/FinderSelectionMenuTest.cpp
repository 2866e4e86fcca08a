#include "app/FinderSelectionMenu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include "foundation/FinderSelectionHelper.h"
#include "platform/Folders.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
namespace fs = std::filesystem;

using test::application;

struct InstalledCompanion {
    test::TempFolder folder;
    test::ScopedEnv path;
    InstalledCompanion() : path("PATH", folder.path().c_str()) {
        test::writeText(folder / "tonalith-finder", "#!/bin/sh\nexit 0\n");
        ::chmod((folder / "tonalith-finder").c_str(), 0755);
    }
};

struct MainMenu {
    QMenuBar bar;
    QMenu* window = nullptr;
    MainMenu() {
        bar.addMenu("Tonalith");
        bar.addMenu("File");
        window = bar.addMenu("Window");
        window->addAction("Minimize");
    }
    QStringList windowTitles() const {
        QStringList titles;
        for (QAction* a : window->actions()) titles << (a->isSeparator() ? "---" : a->text());
        return titles;
    }
    QAction* login() const { return window->findChild<QAction*>(FinderSelectionMenu::loginActionName); }
    bool checkMarkAfterOpening() const {
        emit window->aboutToShow();
        return login()->isChecked();
    }
};

TEST(FinderSelectionMenu, AddsItsItemsToTheWindowMenuOnlyWhenTheCompanionIsInstalled) {
    application();
    {
        test::ScopedEnv emptyPath("PATH", "/nonexistent");
        MainMenu menu;
        FinderSelectionMenu::startup(&menu.bar);
        EXPECT_EQ(menu.windowTitles(), QStringList{"Minimize"});
    }
    InstalledCompanion companion;
    QMenuBar noWindowMenu;
    noWindowMenu.addMenu("File");
    FinderSelectionMenu::startup(&noWindowMenu);
    EXPECT_EQ(noWindowMenu.actions().size(), 1);

    MainMenu menu;
    FinderSelectionMenu::startup(&menu.bar);
    EXPECT_EQ(menu.windowTitles(),
              (QStringList{"Minimize", "---", "Finder Selection", "Open Finder Selection at Login"}));
    EXPECT_EQ(menu.window->actions()[2]->toolTip(),
              "A floating panel that follows what is selected in the file manager and plays it");
}

TEST(FinderSelectionMenu, TheLoginItemTogglesAndItsCheckMarkFollowsEachOpening) {
    application();
    InstalledCompanion companion;
    MainMenu menu;
    FinderSelectionMenu::startup(&menu.bar);
    ASSERT_NE(menu.login(), nullptr);
    EXPECT_FALSE(menu.checkMarkAfterOpening());

    menu.login()->trigger();
    EXPECT_TRUE(fs::exists(FinderSelectionHelper::loginItemFile()));
    EXPECT_TRUE(menu.checkMarkAfterOpening());

    menu.login()->trigger();
    EXPECT_FALSE(fs::exists(FinderSelectionHelper::loginItemFile()));
    EXPECT_FALSE(menu.checkMarkAfterOpening());

    // Switched off by the desktop: no check mark.
    test::writeText(FinderSelectionHelper::loginItemFile(), "[Desktop Entry]\nHidden=true\n");
    EXPECT_FALSE(menu.checkMarkAfterOpening());
}

TEST(FinderSelectionMenu, ARefusedChangeIsShownWithWhereToLook) {
    application();
    InstalledCompanion companion;
    test::writeText(folders::autostart(), "a file where the autostart folder belongs");
    QString text, informative;
    QTimer::singleShot(0, [&] {
        if (auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = alert->text();
            informative = alert->informativeText();
            alert->accept();
        }
    });
    FinderSelectionMenu::toggleLogin(nullptr);
    EXPECT_EQ(text, "Couldn't change the login item.");
    EXPECT_TRUE(informative.endsWith("\n\nThe desktop's Autostart settings list it too.")) << informative.toStdString();
    EXPECT_GT(informative.size(), QString("\n\nThe desktop's Autostart settings list it too.").size());
}

}  // namespace
}  // namespace tl
