// The assistant pane beside the rooms, its View menu item and the Window menu items the dock adds,
// and the windows those items open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMainWindow>
#include <QMenuBar>

#include "platform/Defaults.h"
#include "support/TestApplication.h"
#include "ui/shell/ToolDock.h"
#include "ui/hive/PointerEvents.h"
#include "ui/shell/ToolDockModel.h"
#include "ui/shell/VessaStrip.h"
#include "ui/workspace/WorkspaceStore.h"

namespace tl {
namespace {

struct MainWindowFixture {
    QApplication& app = test::application();  // before any widget
    QMainWindow window;
    QWidget* library = nullptr;

    MainWindowFixture() {
        window.setCentralWidget(new QWidget);
        library = new QWidget(window.centralWidget());
        window.resize(1400, 900);
        window.show();
        ToolDock::installIn(window, *library);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
};

QWidget* topLevelTitled(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && widget->isVisible() && widget->windowTitle() == title) return widget;
    return nullptr;
}

TEST(ToolDockPane, ShowsBesideTheRoomOnceMadeAndIsStored) {
    MainWindowFixture main;
    EXPECT_EQ(ToolDock::pane(), nullptr);
    ToolDock::showVessa();
    QWidget* pane = ToolDock::pane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(ToolDock::isPaneShowing());
    EXPECT_TRUE(Defaults::standard().boolValue("ToolDockVessaPane", false));
    const QWidget* content = main.window.centralWidget();
    EXPECT_EQ(pane->geometry(), QRect(content->width() - 440, 0, 440, content->height()));
    EXPECT_EQ(main.library->width(), content->width() - 64 - 440);
    // Its content fills it and is the assistant's.
    const auto hosted = pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(hosted.size(), 1);
    EXPECT_EQ(hosted.front()->geometry(), pane->rect());

    ToolDock::showVessa();
    EXPECT_EQ(ToolDock::pane(), pane);
    ToolDock::toggleVessa();
    EXPECT_FALSE(ToolDock::isPaneShowing());
    EXPECT_FALSE(Defaults::standard().boolValue("ToolDockVessaPane", true));
    EXPECT_EQ(main.library->width(), content->width() - 64);
    ToolDock::togglePaneFromMenu();
    EXPECT_EQ(ToolDock::pane(), pane);
    EXPECT_TRUE(ToolDock::isPaneShowing());
}

TEST(ToolDockPane, TheViewMenuItemFollowsThePaneWhateverHidIt) {
    MainWindowFixture main;
    QMenuBar bar;
    QMenu* view = bar.addMenu("View");
    view->addAction("Show File Manager Bar");
    view->addAction("Enter Full Screen");
    bar.addMenu("Window");
    ToolDock::installPaneMenuItem(bar);
    ToolDock::installPaneMenuItem(bar);
    EXPECT_EQ(test::menuTitles(view), (QStringList{"Show File Manager Bar", "Show Vessa Pane", "Enter Full Screen"}));
    QAction* item = ToolDock::paneMenuItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+Alt+L"));

    item->trigger();
    EXPECT_TRUE(ToolDock::isPaneShowing());
    EXPECT_EQ(item->text(), "Hide Vessa Pane");
    ToolDock::hideVessa();
    EXPECT_EQ(item->text(), "Show Vessa Pane");
    ToolDock::toggleVessa();
    EXPECT_EQ(item->text(), "Hide Vessa Pane");
    ToolDock::setVessaPaneVisible(false);
    EXPECT_EQ(item->text(), "Show Vessa Pane");
}

TEST(ToolDockPane, WithoutFileManagerBarTheItemEndsTheViewMenu) {
    test::application();
    QMenuBar bar;
    QMenu* view = bar.addMenu("View");
    view->addAction("Enter Full Screen");
    ToolDock::installPaneMenuItem(bar);  // no Window menu: only the pane item
    EXPECT_EQ(test::menuTitles(view), (QStringList{"Enter Full Screen", "Show Vessa Pane"}));
}

TEST(ToolDockMenus, TheWindowMenuGainsTheDocksItemsOnceOnTop) {
    MainWindowFixture main;
    QMenuBar bar;
    QMenu* window = bar.addMenu("Window");
    window->addAction("Minimize");
    ToolDock::installPaneMenuItem(bar);  // no View menu: the Window items still come
    ToolDock::installWindowMenuItems(bar);
    EXPECT_EQ(test::menuTitles(window),
              (QStringList{"Synthesizer Sampler", "Metadata", "Song Map", "Workspace", "-", "Minimize"}));
    EXPECT_EQ(ToolDock::paneMenuItem(), nullptr);
    QAction* workspace = window->actions().at(3);
    ASSERT_NE(workspace->menu(), nullptr);
    EXPECT_EQ(workspace->menu()->title(), "Workspace");

    // The sampler is a room of the main window, never put on the rail.
    window->actions().at(0)->trigger();
    EXPECT_EQ(ToolDockModel::shared().current(), Room::sampler);
    EXPECT_FALSE(WorkspaceStore::shared().isOnRail("sampler"));
    // The Song Map and Metadata panels say they are not in this build.
    window->actions().at(1)->trigger();
    window->actions().at(2)->trigger();
    EXPECT_NE(topLevelTitled("Metadata"), nullptr);
    EXPECT_NE(topLevelTitled("Song Map"), nullptr);
}

TEST(ToolDockWindows, EveryRoomOpensItsOwnWindowAndTheDockSeesItOpen) {
    MainWindowFixture main;
    struct Case { Room room; const char* title; };
    const Case cases[] = {
        {Room::midi, "MIDI Library"}, {Room::sounds, "Sounds"},     {Room::phylo, "Phylogenetic Explorer"},
        {Room::dj, "DJ Live"},        {Room::instruments, "Instruments"}, {Room::sampler, "Synthesizer Sampler"},
        {Room::arranger, "Arranger"}, {Room::tracks, "Tracks"},     {Room::nodes, "Node UI"},
        {Room::spiral, "Spiral"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ToolDock::openRoomWindow(c.room);
        QWidget* window = topLevelTitled(c.title);
        ASSERT_NE(window, nullptr);
        ToolDock::openRoomWindow(c.room);
        EXPECT_EQ(topLevelTitled(c.title), window);  // made once, brought forward
    }
    ToolDockModel::shared().refreshOpenRooms();
    const std::set<std::string> open = ToolDockModel::shared().openIDs();
    for (const char* id : {"midi", "sounds", "phylo", "dj", "instruments", "arranger", "tracks", "nodes", "spiral"})
        EXPECT_TRUE(open.count(id)) << id;
    EXPECT_EQ(ToolDockModel::shared().current(), Room::library);
}

TEST(ToolDockWindows, TheAssistantsEntryTogglesThePaneOrOpensItsWindow) {
    MainWindowFixture main;
    const ToolDockModel::Tool vessa = ToolDockModel::shared().vessa();
    ToolDock::activateTool(vessa, false);
    EXPECT_TRUE(ToolDock::isPaneShowing());
    ToolDock::activateTool(vessa, true);
    QWidget* chat = topLevelTitled("Vessa Sonic Agent");
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(ToolDock::isPaneShowing());
    // With its window on screen the entry brings that window forward and leaves the pane alone.
    ToolDock::activateTool(vessa, false);
    EXPECT_TRUE(ToolDock::isPaneShowing());
    chat->hide();
    ToolDock::activateTool(vessa, false);
    EXPECT_FALSE(ToolDock::isPaneShowing());
}

TEST(ToolDockPane, ARoomsAssistantStripOpensTheConversationInThePane) {
    MainWindowFixture main;
    ToolDock::select(Room::tracks, true);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const auto strips = main.window.findChildren<VessaStrip*>();
    ASSERT_FALSE(strips.empty());
    VessaStrip& strip = *strips.front();
    strip.inputField()->setText("x");  // no model here: a notice, so the reply row shows
    test::key(*strip.inputField(), Qt::Key_Return);
    ASSERT_FALSE(ToolDock::isPaneShowing());
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(20, 5), strip.replyLabel()->mapToGlobal(QPointF(20, 5)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(strip.replyLabel(), &doubleClick);
    EXPECT_TRUE(ToolDock::isPaneShowing());
}

}  // namespace
}  // namespace tl
