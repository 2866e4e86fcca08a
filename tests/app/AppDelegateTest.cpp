#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <map>
#include <set>

#include "app/AppDelegate.h"
#include "app/CollectionDocuments.h"
#include "app/FinderSelectionMenu.h"
#include "app/MakerAddresses.h"
#include "app/MenuActionRegistry.h"
#include "app/QuitSequence.h"
#include "app/MainWindow.h"
#include "foundation/Settings.h"
#include "library/AudioMLItem.h"
#include "library/AudioMLItemSerialized.h"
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
#include "ui/audio/AudioDeviceMenus.h"
#include "ui/browser/TargetFoldersCopyModule.h"
#include "ui/library/AudioListViewController.h"

namespace {

int visibleTopLevelWindows() {
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible()) ++count;
    return count;
}

}  // namespace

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
    for (const char* expected : {"render_jobs", "render_cancel", "hang_reports", "history", "history_replay", "analysis_overview"})
        EXPECT_TRUE(names.count(expected)) << expected;
    EXPECT_TRUE(tl::MCPServer::shared().isRunning());
    EXPECT_EQ(tl::MCPServer::shared().tools().size(), delegate.toolCatalogue().size());
    // A developer window, off the menu while the developer windows are switched off.
    EXPECT_EQ(tl::test::menuTitles(window.windowMenu()).contains("Agent Activity"),
              tl::FeatureFlags::devWindowsEnabled());
    // As delivered every developer switch is off: no Dev menu, and its actions open nothing.
    static_assert(!tl::FeatureFlags::devBuild() && !tl::FeatureFlags::devWindowsEnabled() &&
                  !tl::FeatureFlags::chatGPTConnectorEnabled());
    for (const QAction* top : window.menuBar()->actions()) EXPECT_NE(top->text(), "Dev");
    ASSERT_NE(delegate.menuActions(), nullptr);
    for (const char* action : {"judgeWindow:", "activityWindow:", "connectChatGPT:"}) {
        SCOPED_TRACE(action);
        QAction item;
        delegate.menuActions()->bind(item, action);
        const auto before = visibleTopLevelWindows();
        EXPECT_FALSE(delegate.menuActions()->validateMenuItem(item));
        item.trigger();
        QApplication::processEvents();
        EXPECT_EQ(visibleTopLevelWindows(), before);
    }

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
        "output device routing", "pane menu item", "updater", "companion", "tags window item", "session store",
        "watchdog",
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
    // "Tags…" sits in the Window menu and is performed through the registry.
    const QList<QAction*> windowItems = window.windowMenu()->actions();
    const auto tags = std::find_if(windowItems.begin(), windowItems.end(),
                                   [](const QAction* item) { return item->text() == "Tags\u2026"; });
    ASSERT_NE(tags, windowItems.end());
    EXPECT_TRUE(delegate.menuActions()->isDefined(tl::MenuActionRegistry::actionOf(**tags)));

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

namespace {

// Every bound item of the menu bar by its action, at any depth.
void collectItems(const QMenu& menu, std::multimap<std::string, QAction*>& items) {
    for (QAction* item : menu.actions()) {
        const std::string action = tl::MenuActionRegistry::actionOf(*item);
        if (!action.empty()) items.emplace(action, item);
        if (item->menu()) collectItems(*item->menu(), items);
    }
}

std::multimap<std::string, QAction*> menuItems(tl::MainWindow& window) {
    std::multimap<std::string, QAction*> items;
    for (QAction* top : window.menuBar()->actions())
        if (top->menu()) collectItems(*top->menu(), items);
    return items;
}

}  // namespace

TEST(AppDelegate, EveryMenuActionHasAnItemAndOnlyOwnersInThisBuildAreEnabled) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    tl::test::application();
    tl::MainWindow window;
    tl::AppDelegate delegate(window);
    delegate.setMCPPort(0);
    ASSERT_TRUE(delegate.applicationWillFinishLaunching());
    ASSERT_NE(delegate.menuActions(), nullptr);
    delegate.menuActions()->validateAll();
    const auto items = menuItems(window);

    const char* const actions[] = {
        // rooms and the dock
        "instrumentsWindow:", "showSoundsWindow:", "arrangerWindow:", "showTracksWindow:", "showSpiralWindow:",
        "showNodesWindow:", "nextRoom:", "previousRoom:", "popOutRoom:", "toggleToolDockCompact:", "claudeChatWindow:",
        // windows made once, other windows and services
        "HexKeyboardWindow:", "showFavoriteFolderManager:", "phylogenticWindow:", "bpmTapPadWindow:",
        "toneFinderWindow:", "delayFinderWindow:", "showCapabilities:", "aboutWindow:", "openProject:", "makePack:",
        "soundOfTheDay:", "connectClaudeCode:", "emptyWaveformPreviewCache:", "showDemoSounds:", "showHelp:",
        "modelDetails:", "ourPromise:", "supportWebsite:", "sendEmail:",
        // settings toggles
        "showSecondGuesses:", "enableClassificationOverrides:", "guessFrequencyOnAdding:", "classifyDurationAction:",
        "showFileManagerBar:",
        // forwards to the list
        "showColumnBrowser:", "rescanCurrentFolder:", "stopScan:", "clearBin:", "clearHistory:", "openInEditor:",
        "shareVideo:", "openPreferences:", "export:", "guessFrequency:", "addFinderTagsToSelectedItems:",
        "addSelectedItemsToCollection:", "removeSelectedItemsFromCollection:", "selectCollectionItems:",
        "resetCollectionItems:", "clearAllItems:", "clearMissingItems:", "removeDuplicateItems:", "moveToTrash:",
        // process and convert
        "processNormalize:", "processNormalizeMinus3:", "processReverse:", "processReverseMix:", "processInvert:",
        "processMixToMono:", "processSwapChannels:", "processCopyLeftToRight:", "processCopyRightToLeft:",
        "processMirror:", "processDoubleLength:", "processAutoCrop:", "processFadeTrim:", "processVeil:",
        "processFreeze:", "processAlchemyReverb:", "processMorph:", "processSpectralCross:", "processSediment:",
        "processWavesets:", "processBones:", "processAscension:", "processWiden:", "processResonate:",
        "processChangeGain:", "processStereoBooster:", "processSRBD:", "processConvert:", "processReverb:",
        "processDelay:", "processCompressor:", "processPitchShift:", "processTimeStretch:", "processLowPass:",
        "processHighPass:", "processConvertToWAV:", "processConvertToAIFF:", "processConvertToCAF:",
        "processConvertToM4A:", "processConvertToMP3:",
        // collection documents
        "newDocument:", "openItems:", "saveDocument:", "saveDocumentAs:",
    };
    for (const char* action : actions) EXPECT_TRUE(items.count(action)) << "no menu item for " << action;
    // Live Listening is off in every build, so its item went at launch; the capabilities item is hidden.
    EXPECT_FALSE(items.count("LiveListeningWindow:"));
    EXPECT_FALSE(items.find("showCapabilities:")->second->isVisible());
    // The classification lengths, tagged in seconds.
    std::set<int> durations;
    for (auto [at, end] = items.equal_range("classifyDurationAction:"); at != end; ++at)
        durations.insert(at->second->data().toInt());
    EXPECT_EQ(durations, (std::set<int>{5, 10, 30, 60, 300}));

    const auto enabled = [&items](const char* action) { return items.find(action)->second->isEnabled(); };
    for (const char* action : {"aboutWindow:", "showHelp:", "instrumentsWindow:", "nextRoom:", "openPreferences:",
                               "showColumnBrowser:", "showFileManagerBar:", "modelDetails:", "newDocument:",
                               "emptyWaveformPreviewCache:", "classifyDurationAction:", "HexKeyboardWindow:",
                               "showHiveAppearance:"})
        EXPECT_TRUE(enabled(action)) << action;
    // Owners not in this build, and conversions with nothing selected.
    for (const char* action : {"processNormalize:", "openProject:", "clearBin:", "showDemoSounds:",
                               "phylogenticWindow:", "processConvertToWAV:", "saveDocumentAs:"})
        EXPECT_FALSE(enabled(action)) << action;
    EXPECT_EQ(enabled("ourPromise:"), tl::MakerAddresses::fromBuild().promisePage().has_value());

    // The column browser's item shows it and hides it.
    tl::AudioListViewController* list = tl::AudioListViewController::current();
    ASSERT_NE(list, nullptr);
    QAction* browser = items.find("showColumnBrowser:")->second;
    EXPECT_TRUE(browser->isChecked());
    browser->trigger();
    EXPECT_FALSE(list->columnBrowserShown());
    EXPECT_FALSE(browser->isChecked());
    browser->trigger();
    EXPECT_TRUE(list->columnBrowserShown());

    // The copy bar's item flips the bar and the remembered setting together.
    QAction* copyBar = items.find("showFileManagerBar:")->second;
    const bool shownBefore = tl::Settings::showFileManagerBar();
    EXPECT_EQ(copyBar->isChecked(), shownBefore);
    copyBar->trigger();
    EXPECT_EQ(tl::Settings::showFileManagerBar(), !shownBefore);
    EXPECT_EQ(list->copyBar()->isHidden(), shownBefore);
    EXPECT_EQ(copyBar->isChecked(), !shownBefore);
    copyBar->trigger();
    EXPECT_EQ(tl::Settings::showFileManagerBar(), shownBefore);
    delegate.applicationWillTerminate();
}

namespace {

// Opens every menu at any depth (so that the menus made as they open are filled) and gathers the
// items that are neither separators nor submenus.
void openAndCollectCommands(QMenu& menu, std::vector<QAction*>& commands) {
    emit menu.aboutToShow();
    for (QAction* item : menu.actions()) {
        if (item->menu()) openAndCollectCommands(*item->menu(), commands);
        else if (!item->isSeparator()) commands.push_back(item);
    }
}

}  // namespace

TEST(AppDelegate, EveryMainMenuItemGoesThroughTheActionRegistry) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    tl::test::application();
    // The file-manager companion installed, so that its Window menu items are there too.
    tl::test::TempFolder companion;
    tl::test::writeText(companion / "tonalith-finder", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(companion / "tonalith-finder", std::filesystem::perms::owner_all);
    const char* const path = std::getenv("PATH");
    tl::test::ScopedEnv withCompanion("PATH", (companion.path().string() + ":" + (path ? path : "")).c_str());
    tl::MainWindow window;
    tl::AppDelegate delegate(window);
    delegate.setMCPPort(0);
    ASSERT_TRUE(delegate.applicationWillFinishLaunching());
    tl::MenuActionRegistry& registry = *delegate.menuActions();

    // An action whose owner is not in this build may be undefined (its item shows disabled), but
    // every item names one.
    std::vector<QAction*> commands;
    for (QAction* top : window.menuBar()->actions())
        if (top->menu()) openAndCollectCommands(*top->menu(), commands);
    std::set<std::string> seen;
    for (QAction* item : commands) {
        const std::string action = tl::MenuActionRegistry::actionOf(*item);
        EXPECT_FALSE(action.empty()) << "a main-menu item the registry does not know: " << item->text().toStdString();
        seen.insert(action);
    }
    for (const char* action : {"terminate:", "performMiniaturize:", "checkForUpdates:", "mountNetworkVolume:",
                               "openFinderSelection:", "toggleFinderSelectionLogin:", "toggleVessaPane:",
                               "showSamplerFromMenu:", "showMetadataFromMenu:", "showSongMapFromMenu:",
                               "chooseOutputDevice:", "chooseInputDevice:"})
        EXPECT_TRUE(seen.count(action) && registry.isDefined(action)) << "no item or no action for " << action;

    // The device items are checked by validation: the stored device, else "System Default".
    const std::string chosenOutput = tl::chosenOutputDevice();
    int checkedOutputs = 0;
    for (QAction* item : commands) {
        if (tl::MenuActionRegistry::actionOf(*item) != tl::chooseOutputDeviceAction) continue;
        EXPECT_EQ(item->isChecked(), item->data().toString().toStdString() == chosenOutput)
            << item->text().toStdString();
        checkedOutputs += item->isChecked() ? 1 : 0;
    }
    EXPECT_LE(checkedOutputs, 1);

    // The companion's login item is checked by validation and toggles through the registry.
    QAction* login = nullptr;
    for (QAction* item : commands)
        if (tl::MenuActionRegistry::actionOf(*item) == tl::FinderSelectionMenu::loginAction) login = item;
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->isChecked());
    login->trigger();
    EXPECT_TRUE(tl::FinderSelectionMenu::opensAtLogin());
    EXPECT_TRUE(login->isChecked());
    login->trigger();
    EXPECT_FALSE(tl::FinderSelectionMenu::opensAtLogin());
    EXPECT_FALSE(login->isChecked());

    // An item the main window made performs through the registry once adopted.
    window.show();
    for (QAction* item : commands)
        if (tl::MenuActionRegistry::actionOf(*item) == "performMiniaturize:") item->trigger();
    EXPECT_TRUE(window.isMinimized());
    delegate.applicationWillTerminate();
}

TEST(AppDelegate, QuittingWritesThePlaygroundOnceWhicheverWayTheQuitCame) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    tl::test::application();
    const auto playground = tl::CollectionDocuments::untitledCollectionFilename();
    std::filesystem::create_directories(playground.parent_path());
    const auto launchWithPlayground = [](tl::AppDelegate& delegate) {
        delegate.setMCPPort(0);
        ASSERT_TRUE(delegate.applicationWillFinishLaunching());
        delegate.collections()->newCollection();
        tl::AudioMLItemSerialized stored;
        stored.url = std::filesystem::path("/sounds/clap.wav");
        tl::AudioListViewController::current()->itemList().append(stored.makeItem());
    };
    {
        // Quit from the menu: the quit sequence saves the playground, the end of the process does not again.
        tl::MainWindow window;
        tl::AppDelegate delegate(window);
        launchWithPlayground(delegate);
        delegate.requestQuit();
        ASSERT_TRUE(delegate.quitSequence()->quitApproved());
        ASSERT_TRUE(std::filesystem::exists(playground));
        std::filesystem::remove(playground);
        delegate.applicationWillTerminate();
        EXPECT_FALSE(std::filesystem::exists(playground));
    }
    {
        // A stop signal quits without the sequence: the end of the process saves it.
        tl::MainWindow window;
        tl::AppDelegate delegate(window);
        launchWithPlayground(delegate);
        delegate.applicationWillTerminate();
        ASSERT_TRUE(std::filesystem::exists(playground));
        EXPECT_EQ(tl::AudioMLItemsList::loadCollectionWithUrl(playground)->audioMLItems.size(), 1u);
    }
    std::filesystem::remove(playground);
    tl::Settings::setMostRecentCollectionURL(std::nullopt);
}
