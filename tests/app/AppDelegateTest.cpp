#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <set>

#include "app/AppDelegate.h"
#include "app/CollectionDocuments.h"
#include "app/MainWindow.h"
#include "foundation/Settings.h"
#include "library/AudioMLItemsList.h"
#include "foundation/ProgramFolders.h"
#include "foundation/SessionStore.h"
#include "mcp/MCPServer.h"
#include "metadata/FeatureFlags.h"
#include "platform/Folders.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/preferences/Preferences.h"
#include "ui/widgets/HexKeyboardWindow.h"

TEST(AppDelegate, LaunchAddsTheMenuItemsInOrderAndAssemblesTheTools) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");  // no update checks, QA folders
    tl::test::application();
    tl::MainWindow window;
    tl::AppDelegate delegate(window);
    delegate.setMCPPort(0);
    ASSERT_TRUE(delegate.applicationWillFinishLaunching());

    EXPECT_TRUE(tl::test::menuTitles(window.fileMenu()).contains(QString::fromUtf8("Mount Network Volume\u2026")));
    const QStringList appMenu = tl::test::menuTitles(window.applicationMenu());
    ASSERT_GE(appMenu.size(), 2);
    EXPECT_EQ(appMenu[0], "About Tonalith");
    EXPECT_EQ(appMenu[1], QString::fromUtf8("Check for Updates\u2026"));

    std::set<std::string> names;
    for (const auto& tool : delegate.toolCatalogue()) {
        EXPECT_TRUE(names.insert(tool.name).second) << "tool listed twice: " << tool.name;
        EXPECT_TRUE(tool.handler) << tool.name;
    }
    for (const char* expected : {"render_jobs", "render_cancel", "hang_reports", "history", "history_replay"})
        EXPECT_TRUE(names.count(expected)) << expected;
    EXPECT_TRUE(tl::MCPServer::shared().isRunning());
    EXPECT_EQ(tl::MCPServer::shared().tools().size(), delegate.toolCatalogue().size());
    // A developer window, off the menu while the developer windows are switched off.
    EXPECT_EQ(tl::test::menuTitles(window.windowMenu()).contains("Agent Activity"),
              tl::FeatureFlags::devWindowsEnabled());

    // The session store started in the QA session folder and watches the QA Recordings folder.
    EXPECT_TRUE(std::filesystem::is_directory(tl::SessionStore::shared().currentFolder()));
    EXPECT_TRUE(tl::folders::isWithin(tl::SessionStore::shared().currentFolder(), tl::qaFolder()));
    delegate.applicationWillTerminate();
}

TEST(AppDelegate, LaunchRunsItsStepsInOrderAndReopensTheLastCollection) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    tl::test::application();
    tl::test::TempFolder folder;
    const auto drums = folder / "Drums.Tonalith";
    ASSERT_TRUE(tl::AudioMLItemsList::saveCollectionWithUrl(drums, {}, {}));
    tl::Settings::setMostRecentCollectionURL(drums);

    tl::MainWindow window;
    tl::AppDelegate delegate(window);
    delegate.setMCPPort(0);
    std::vector<std::string> steps;
    delegate.setLaunchStepRecorder([&steps](const std::string& step) { steps.push_back(step); });
    ASSERT_TRUE(delegate.applicationWillFinishLaunching());
    const std::vector<std::string> expected = {
        "environment switches", "leftover temporaries queued", "network volumes", "move offer",
        "output device routing", "pane menu item", "updater", "companion", "session store", "watchdog",
        "usage counters", "menu items of other areas", "splash", "tool catalogue and endpoint",
        "library in the tool dock", "last collection reopened", "menu additions",
    };
    EXPECT_EQ(steps, expected);
    ASSERT_NE(delegate.collections(), nullptr);
    EXPECT_EQ(delegate.collections()->currentOpenURL(), drums);

    // The collection items are in the File menu and go through the registry.
    const QStringList file = tl::test::menuTitles(window.fileMenu());
    for (const char* title : {"New Collection", "Open\u2026", "Save", "Save As\u2026", "Open Project\u2026"})
        EXPECT_TRUE(file.contains(QString::fromUtf8(title))) << title;
    const QStringList view = tl::test::menuTitles(window.viewMenu());
    for (const char* title : {"Compact Tool Dock", "Next Room", "Previous Room", "Open Room in New Window"})
        EXPECT_TRUE(view.contains(title)) << title;

    // The Hive appearance command opens the settings on their Appearance tab.
    QAction* appearance = nullptr;
    for (QAction* item : window.viewMenu()->actions())
        if (item->text() == QString::fromUtf8("Hive Appearance\u2026")) appearance = item;
    ASSERT_NE(appearance, nullptr);
    appearance->trigger();
    std::vector<tl::Preferences*> sheets;
    for (QDialog* dialog : window.findChildren<QDialog*>())
        if (auto* settings = dynamic_cast<tl::Preferences*>(dialog)) sheets.push_back(settings);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets.front()->currentTab(), "appearance");
    delegate.applicationWillTerminate();
    tl::Settings::setMostRecentCollectionURL(std::nullopt);
}

TEST(AppDelegate, KeyboardWindowOpensAtLaunchWhenLeftOpenAndFromItsMenuItem) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    tl::test::application();
    for (const bool leftOpen : {false, true}) {
        SCOPED_TRACE(leftOpen);
        tl::Settings::setShowKeyboard(leftOpen);
        tl::MainWindow window;
        tl::AppDelegate delegate(window);
        delegate.setMCPPort(0);
        ASSERT_TRUE(delegate.applicationWillFinishLaunching());
        tl::HexKeyboardWindowController* keyboard = delegate.hexKeyboardWindowController();
        EXPECT_EQ(keyboard != nullptr, leftOpen);

        QAction* item = nullptr;
        for (QAction* action : window.windowMenu()->actions())
            if (action->text() == "Keyboard") item = action;
        ASSERT_NE(item, nullptr);
        if (keyboard) keyboard->window()->close();
        item->trigger();
        ASSERT_NE(delegate.hexKeyboardWindowController(), nullptr);
        if (keyboard) {
            EXPECT_EQ(delegate.hexKeyboardWindowController(), keyboard);  // made once, kept
        }
        EXPECT_TRUE(delegate.hexKeyboardWindowController()->window()->isVisible());
        // Only the window's first showing in a run records that it is open; closing it records that
        // it is not.
        EXPECT_EQ(tl::Settings::showKeyboard(), !leftOpen);
        delegate.applicationWillTerminate();
    }
}
