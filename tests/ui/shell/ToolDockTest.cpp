// The tool dock in a main window of the test's own: installation around the Library view, the room
// that returns at launch, room switching with views made once, stepping along the rail, compact
// mode, the minimum size, rooms in windows of their own and the pop-out. Every test is a process
// of its own, so each installs the dock afresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include "platform/Defaults.h"
#include "support/TestApplication.h"
#include "ui/shell/RoomContent.h"
#include "ui/shell/RoomHelpButton.h"
#include "ui/shell/ToolDock.h"
#include "ui/shell/ToolDockModel.h"
#include "ui/workspace/WorkspaceStore.h"

namespace tl {
namespace {

// Lets queued geometry changes and layout requests of the window arrive.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A main window with a Library stand-in in its central widget, the way the start-up builds it.
struct MainWindowFixture {
    QApplication& app = test::application();  // before any widget
    QMainWindow window;
    QWidget* library = nullptr;

    explicit MainWindowFixture(QSize size = {1400, 900}) {
        window.setCentralWidget(new QWidget);
        library = new QWidget(window.centralWidget());
        library->setObjectName("library");
        window.resize(size);
        window.show();
    }
    void install() {
        ToolDock::installIn(window, *library);
        settle();
    }
    QWidget* content() const { return window.centralWidget(); }
};

QWidget* topLevelTitled(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && widget->isVisible() && widget->windowTitle() == title) return widget;
    return nullptr;
}

std::string storedRoom() { return Defaults::standard().stringValue("ToolDockRoom").value_or("<none>"); }

TEST(ToolDock, InstallationWrapsTheLibraryBetweenTheRailAndNothingElse) {
    MainWindowFixture main;
    EXPECT_FALSE(ToolDock::isInstalled());
    main.install();
    ASSERT_TRUE(ToolDock::isInstalled());
    const int width = main.content()->width(), height = main.content()->height();
    EXPECT_EQ(ToolDock::dockView()->geometry(), QRect(0, 0, 64, height));
    EXPECT_EQ(main.library->geometry(), QRect(64, 0, width - 64, height));
    EXPECT_EQ(ToolDock::roomContainer()->geometry(), main.library->geometry());
    EXPECT_TRUE(main.library->isVisible());
    EXPECT_TRUE(ToolDock::dockView()->isVisible());
    EXPECT_FALSE(ToolDock::roomContainer()->isVisible());
    EXPECT_EQ(ToolDockModel::shared().current(), Room::library);
    EXPECT_TRUE(ToolDockModel::shared().isStarted());
    // Back to front: Library, room container, rail.
    const auto children = main.content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_LT(children.indexOf(main.library), children.indexOf(ToolDock::roomContainer()));
    EXPECT_LT(children.indexOf(ToolDock::roomContainer()), children.indexOf(ToolDock::dockView()));

    // A second installation changes nothing.
    QWidget* rail = ToolDock::dockView();
    MainWindowFixture other;
    other.install();
    EXPECT_EQ(ToolDock::dockView(), rail);
    EXPECT_EQ(ToolDock::mainWindow(), &main.window);
}

TEST(ToolDock, AWindowWithoutContentIsLeftAlone) {
    test::application();
    QMainWindow window;
    QWidget library;
    ToolDock::installIn(window, library);
    EXPECT_FALSE(ToolDock::isInstalled());
}

struct StoredCase { const char* stored; Room shown; };

class ToolDockStoredRoom : public testing::TestWithParam<StoredCase> {};

TEST_P(ToolDockStoredRoom, TheRoomShownAtTheLastQuitReturnsButNeverTheExplorer) {
    Defaults::standard().setString("ToolDockRoom", GetParam().stored);
    MainWindowFixture main;
    main.install();
    EXPECT_EQ(ToolDockModel::shared().current(), GetParam().shown);
    EXPECT_EQ(main.library->isVisible(), GetParam().shown == Room::library);
    // The explorer opened no window at launch.
    EXPECT_EQ(topLevelTitled("Phylogenetic Explorer"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stored, ToolDockStoredRoom,
                         testing::Values(StoredCase{"tracks", Room::tracks}, StoredCase{"spiral", Room::spiral},
                                         StoredCase{"phylo", Room::library}, StoredCase{"library", Room::library},
                                         StoredCase{"Tracks", Room::library}, StoredCase{"", Room::library}));

TEST(ToolDock, SelectingARoomShowsItsViewMadeOnceAndStoresIt) {
    MainWindowFixture main;
    main.install();
    ToolDock::select(Room::sounds, false);
    QWidget* sounds = ToolDock::roomView(Room::sounds);
    ASSERT_NE(sounds, nullptr);
    EXPECT_TRUE(sounds->isVisible());
    EXPECT_FALSE(main.library->isVisible());
    EXPECT_EQ(sounds->geometry(), ToolDock::roomContainer()->rect());
    EXPECT_EQ(storedRoom(), "sounds");
    EXPECT_EQ(ToolDockModel::shared().current(), Room::sounds);
    // The hosted content knows it is in the dock, so it leaves out its own help button.
    const auto contents = sounds->findChildren<RoomContent*>();
    ASSERT_EQ(contents.size(), 1);
    EXPECT_EQ(contents.front()->tool(), RoomTool::sounds);
    EXPECT_FALSE(contents.front()->helpButton()->isVisible());
    contents.front()->setProperty("visited", true);

    ToolDock::select(Room::library, false);
    EXPECT_TRUE(main.library->isVisible());
    EXPECT_FALSE(ToolDock::roomContainer()->isVisible());
    EXPECT_EQ(storedRoom(), "library");
    ToolDock::select(Room::tracks, false);
    EXPECT_FALSE(sounds->isVisible());
    ToolDock::select(Room::sounds, false);
    EXPECT_EQ(ToolDock::roomView(Room::sounds), sounds);
    EXPECT_TRUE(sounds->findChildren<RoomContent*>().front()->property("visited").toBool());
}

TEST(ToolDock, TheExplorerOpensItsOwnWindowAndChangesNothingInTheMainWindow) {
    MainWindowFixture main;
    main.install();
    ToolDock::select(Room::dj, false);
    ToolDock::select(Room::phylo, true);
    EXPECT_NE(topLevelTitled("Phylogenetic Explorer"), nullptr);
    EXPECT_EQ(ToolDockModel::shared().current(), Room::dj);
    EXPECT_EQ(storedRoom(), "dj");
    EXPECT_EQ(ToolDock::roomView(Room::phylo), nullptr);
}

TEST(ToolDock, WithoutTheDockEveryRoomOpensInItsOwnWindow) {
    test::application();
    ToolDock::select(Room::tracks, true);
    EXPECT_NE(topLevelTitled("Tracks"), nullptr);
    EXPECT_EQ(storedRoom(), "<none>");
    ToolDock::hideVessa();
    EXPECT_NE(topLevelTitled("Vessa Sonic Agent"), nullptr);
}

TEST(ToolDock, StepsWrapAlongTheRailAndCoverEveryRoomWhenTheRailHasOnlyTheLibrary) {
    MainWindowFixture main;
    main.install();
    WorkspaceStore::shared().setCurrent(Workspace{});  // the rail shows the Library alone
    const std::vector<Room> every = {Room::library, Room::midi,  Room::sounds, Room::dj,   Room::instruments,
                                     Room::arranger, Room::tracks, Room::nodes, Room::spiral};
    EXPECT_EQ(ToolDock::railRooms(), every);
    std::vector<Room> visited;
    for (size_t i = 0; i < every.size(); ++i) {
        ToolDock::nextRoom();
        visited.push_back(ToolDockModel::shared().current());
    }
    std::vector<Room> expected(every.begin() + 1, every.end());
    expected.push_back(Room::library);
    EXPECT_EQ(visited, expected);
}

TEST(ToolDock, StepsFollowTheWorkspaceRailAndRevealWhatIsSelectedOffIt) {
    MainWindowFixture main;
    main.install();
    WorkspaceStore::shared().setCurrent(Workspace{{"tracks", "dj"}});
    EXPECT_EQ(ToolDock::railRooms(), (std::vector<Room>{Room::library, Room::dj, Room::tracks}));
    ToolDock::select(Room::tracks, false);
    ToolDock::nextRoom();
    EXPECT_EQ(ToolDockModel::shared().current(), Room::library);  // from the last to the first
    ToolDock::previousRoom();
    EXPECT_EQ(ToolDockModel::shared().current(), Room::tracks);  // and back

    ToolDock::select(Room::spiral, false);  // not on this workspace: revealed
    EXPECT_TRUE(WorkspaceStore::shared().revealed().count("spiral"));
    EXPECT_EQ(ToolDock::railRooms().back(), Room::spiral);
    ToolDock::select(Room::sampler, false);  // the rail never shows the sampler
    EXPECT_FALSE(WorkspaceStore::shared().revealed().count("sampler"));
    ToolDock::nextRoom();  // the sampler is not on the rail: back to the Library
    EXPECT_EQ(ToolDockModel::shared().current(), Room::library);

    ToolDock::select(Room::midi, false);
    WorkspaceStore::shared().setCurrent(Workspace{{"dj"}});
    ToolDock::keepCurrentOnRail();
    EXPECT_TRUE(WorkspaceStore::shared().isOnRail("midi"));
}

TEST(ToolDock, CompactModeNarrowsTheRailAndTogglesBack) {
    MainWindowFixture main;
    main.install();
    ToolDock::toggleCompact();
    EXPECT_TRUE(Defaults::standard().boolValue("ToolDockCompact", false));
    EXPECT_TRUE(ToolDockModel::shared().compact());
    EXPECT_EQ(ToolDock::dockView()->width(), 44);
    EXPECT_EQ(main.library->x(), 44);
    EXPECT_EQ(main.library->width(), main.content()->width() - 44);
    ToolDock::toggleCompact();
    EXPECT_FALSE(Defaults::standard().boolValue("ToolDockCompact", true));
    EXPECT_FALSE(ToolDockModel::shared().compact());
    EXPECT_EQ(ToolDock::dockView()->width(), 64);
    EXPECT_EQ(main.library->x(), 64);
}

TEST(ToolDock, StoredCompactModeAndPaneReturnAtInstallation) {
    Defaults::standard().setBool("ToolDockCompact", true);
    Defaults::standard().setBool("ToolDockVessaPane", true);
    MainWindowFixture main;
    main.install();
    EXPECT_EQ(ToolDock::dockView()->width(), 44);
    ASSERT_NE(ToolDock::pane(), nullptr);
    EXPECT_TRUE(ToolDock::isPaneShowing());
    const int width = main.content()->width();
    EXPECT_EQ(ToolDock::pane()->geometry(), QRect(width - 440, 0, 440, main.content()->height()));
    EXPECT_EQ(main.library->geometry().width(), width - 44 - 440);
}

TEST(ToolDock, MinimumSizeFollowsTheRoomTheRailAndThePane) {
    MainWindowFixture main({1000, 700});
    main.install();
    struct Case { Room room; bool pane; bool compact; QSize minimum; };
    const Case cases[] = {
        {Room::library, false, false, {964, 640}},
        {Room::spiral, false, false, {424, 640}},  // the height never drops below 640
        {Room::tracks, false, true, {764, 640}},
        {Room::instruments, true, false, {1184, 640}},
        {Room::dj, false, false, {964, 640}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(roomRawValue(c.room));
        if (ToolDockModel::shared().compact() != c.compact) ToolDock::toggleCompact();
        if (ToolDockModel::shared().vessaVisible() != c.pane) ToolDock::setVessaPaneVisible(c.pane);
        ToolDock::select(c.room, false);
        settle();
        EXPECT_EQ(main.content()->minimumSize(), c.minimum);
        EXPECT_GE(main.content()->width(), c.minimum.width());
        EXPECT_GE(main.content()->height(), c.minimum.height());
    }
    // The pane widened the window for the Instruments room; a later, smaller minimum keeps that width.
    EXPECT_GE(main.content()->width(), 1184);
}

TEST(ToolDock, PopOutOpensTheRoomsWindowAndShowsTheLibrary) {
    MainWindowFixture main;
    main.install();
    QAction popOutItem("Open Room in New Window");
    ToolDock::registerPopOutToolbarItem(&popOutItem);
    EXPECT_FALSE(popOutItem.isVisible());
    ToolDock::popOut();  // the Library: nothing happens
    EXPECT_EQ(topLevelTitled("Tracks"), nullptr);

    ToolDock::select(Room::tracks, false);
    EXPECT_TRUE(popOutItem.isVisible());
    QWidget* hosted = ToolDock::roomView(Room::tracks);
    ToolDock::popOutCurrentRoom();
    QWidget* own = topLevelTitled("Tracks");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &main.window);
    // The window has its own content, help button included; the hosted view stays cached.
    EXPECT_EQ(own->findChildren<RoomContent*>().size(), 1);
    EXPECT_EQ(ToolDockModel::shared().current(), Room::library);
    EXPECT_FALSE(popOutItem.isVisible());
    EXPECT_EQ(ToolDock::roomView(Room::tracks), hosted);
}

}  // namespace
}  // namespace tl
