// The Recordings item at the rail's foot and its explainer: the count on the folder and in the
// tip, the light when a file lands, the click that shows the Recordings folder in the Library's
// browser and explains it once, and Help for Recordings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <memory>

#include "assistant/HelpStore.h"
#include "foundation/ProgramFolders.h"
#include "platform/Defaults.h"
#include "support/TestApplication.h"
#include "ui/browser/TLFolderColumnBrowser.h"
#include "ui/help/HelpWindowController.h"
#include "ui/hive/HiveSchemeStore.h"
#include "ui/library/AudioListViewController.h"
#include "ui/shell/DockTip.h"
#include "ui/shell/HelpRailButton.h"
#include "ui/shell/RecordingsExplainer.h"
#include "ui/shell/RevealRecordings.h"
#include "ui/shell/SessionTape.h"
#include "ui/shell/ToolDock.h"
#include "ui/shell/ToolDockView.h"
#include "ui/workspace/WorkspaceStore.h"

namespace tl {
namespace {

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A model whose session store count the test sets.
struct CountedModel {
    QApplication& app = test::application();
    std::shared_ptr<std::size_t> count = std::make_shared<std::size_t>(0);
    ToolDockModel model{sources(count)};

    static ToolDockSources sources(const std::shared_ptr<std::size_t>& count) {
        ToolDockSources s;
        s.windows = [] { return std::vector<ToolDockWindow>{}; };
        s.sessionCaptureCount = [count] { return *count; };
        return s;
    }
    CountedModel() { model.refreshOpenRooms(); }  // takes the launch count
    void land(std::size_t total) {
        *count = total;
        model.refreshOpenRooms();
    }
};

TEST(SessionTape, CountsWhatLandedInTheBadgeAndTipAndLightsOnARise) {
    CountedModel counted;
    SessionTape tape(counted.model, DockMetrics{});
    tape.resize(64, 40);
    tape.show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&tape, &enter);
    ASSERT_NE(DockTip::shared().label(), nullptr);
    EXPECT_EQ(DockTip::shared().label()->title(), "Recordings");
    const QString zero = DockTip::shared().label()->line();
    EXPECT_TRUE(zero.contains("kept copies. +0 landed since you opened the app.")) << zero.toStdString();
    EXPECT_TRUE(zero.endsWith("Click to open the folder; right-click for What Is Recordings?"));
    EXPECT_EQ(SessionTape::badgeText(counted.model.captures()), "");
    EXPECT_FALSE(tape.isLit());

    auto waitWhile = [](const std::function<bool()>& condition) {
        QElapsedTimer waited;
        waited.start();
        while (condition() && waited.elapsed() < 20000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    QElapsedTimer sinceFirst;
    counted.land(2);
    sinceFirst.start();
    EXPECT_TRUE(tape.isLit());
    // A second file lands while the folder is lit: the light lasts 2.5 seconds from that one, not
    // only what was left of the first one's time. Only lower bounds on the time are checked,
    // which hold however loaded the machine is.
    waitWhile([&] { return sinceFirst.elapsed() < 1500; });
    counted.land(3);
    const qint64 secondAt = sinceFirst.elapsed();
    EXPECT_EQ(SessionTape::badgeText(counted.model.captures()), "+3");
    // The tip open while a file lands follows the count.
    EXPECT_TRUE(DockTip::shared().label()->line().contains("+3 landed since"));
    waitWhile([&] { return tape.isLit(); });
    EXPECT_FALSE(tape.isLit());
    EXPECT_GE(sinceFirst.elapsed(), secondAt + 2000);  // timers may fire a little early

    // A fall (the store lost captures) does not light it.
    counted.land(1);
    EXPECT_EQ(SessionTape::badgeText(counted.model.captures()), "+1");
    EXPECT_FALSE(tape.isLit());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tape, &leave);
    EXPECT_FALSE(DockTip::shared().panel()->isVisible());
}

TEST(SessionTape, SitsLastAtTheRailsFootAndLosesItsNameWhenCompact) {
    test::application();
    ToolDockView view(ToolDockModel::shared(), HiveSchemeStore::shared(), WorkspaceStore::shared());
    view.resize(64, 1000);
    view.show();
    SessionTape* tape = view.sessionTape();
    ASSERT_NE(tape, nullptr);
    EXPECT_GT(tape->y(), view.helpButton()->geometry().bottom());
    EXPECT_EQ(tape->height(), 40);
    EXPECT_EQ(tape->geometry().bottom(), 1000 - 8 - 1);
    ToolDockModel::shared().setCompact(true);
    EXPECT_EQ(tape->height(), 26);
    ToolDockModel::shared().setCompact(false);
}

// A main window whose Library is the real Library view, its browser rooted above the Recordings folder.
struct MainWindowWithLibrary {
    QApplication& app = test::application();
    QMainWindow window;
    AudioListViewController* library = nullptr;

    MainWindowWithLibrary() {
        window.setCentralWidget(new QWidget);
        library = new AudioListViewController(window.centralWidget());
        library->folderColumnBrowser()->setRootPath(recordingsFolder().parent_path().string());
        window.resize(1400, 900);
        window.show();
        ToolDock::installIn(window, *library);
        settle();
    }
    SessionTape* tape() const { return static_cast<ToolDockView*>(ToolDock::dockView())->sessionTape(); }
    std::filesystem::path shownFolder() const {
        TLFolderColumnBrowser* browser = library->folderColumnBrowser();
        return browser->fullPath(browser->path());
    }
};

TEST(SessionTape, AClickShowsRecordingsInTheLibraryAndTheFirstEverAlsoExplainsIt) {
    MainWindowWithLibrary main;
    Defaults::standard().remove("RecordingsExplained");
    ToolDock::select(Room::tracks, true);
    ASSERT_NE(main.tape(), nullptr);

    main.tape()->click();
    settle();
    EXPECT_EQ(ToolDockModel::shared().current(), Room::library);
    EXPECT_EQ(main.shownFolder(), recordingsFolder());
    EXPECT_TRUE(Defaults::standard().boolValue("RecordingsExplained", false));
    QPointer<RecordingsExplainer> explainer = main.tape()->explainer();
    ASSERT_NE(explainer, nullptr);
    // It opens to the right of the rail.
    EXPECT_GE(explainer->geometry().left(), main.tape()->mapToGlobal(QPoint(main.tape()->width(), 0)).x());
    // Its button leads on into Help.
    auto* more = explainer->findChild<QPushButton*>("recordingsExplainer.readMore");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), "Read more in Help");
    more->click();
    ASSERT_NE(HelpWindowController::window(), nullptr);
    EXPECT_TRUE(HelpWindowController::window()->isVisible());
    if (explainer) explainer->close();
    settle();
    EXPECT_EQ(main.tape()->explainer(), nullptr);

    // The second click only shows the folder again.
    ToolDock::select(Room::tracks, true);
    main.library->folderColumnBrowser()->setPath("/");
    main.tape()->click();
    settle();
    EXPECT_EQ(ToolDockModel::shared().current(), Room::library);
    EXPECT_EQ(main.shownFolder(), recordingsFolder());
    EXPECT_EQ(main.tape()->explainer(), nullptr);
}

TEST(SessionTape, AStoredExplainedFlagKeepsTheFirstClickQuiet) {
    MainWindowWithLibrary main;
    Defaults::standard().setBool("RecordingsExplained", true);
    main.tape()->click();
    settle();
    EXPECT_EQ(main.shownFolder(), recordingsFolder());
    EXPECT_EQ(main.tape()->explainer(), nullptr);
}

TEST(SessionTape, ContextMenuOffersHelpAndTheFileManager) {
    CountedModel counted;
    SessionTape tape(counted.model, DockMetrics{});
    std::unique_ptr<QMenu> menu(tape.makeMenu(nullptr));
    QStringList items;
    for (QAction* action : menu->actions()) items << action->text();
    EXPECT_EQ(items, (QStringList{"What Is Recordings?", "Show in File Manager"}));
}

TEST(RecordingsHelp, OpensAtItsEntryOrAtTheStartOfHelp) {
    test::application();
    struct Case { const char* name; bool hasEntry; std::optional<std::string> opened; };
    const Case cases[] = {{"entry present", true, "app.recordings"}, {"entry missing", false, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HelpEntry> entries{{"room.tracks", "Tracks", "tracks", {}}};
        if (c.hasEntry) entries.push_back({"app.recordings", "Recordings", "", {}});
        const HelpStore store(entries);
        std::optional<std::optional<std::string>> opened;
        openRecordingsHelp(store, [&](const std::optional<std::string>& id) { opened = id; });
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, c.opened);
    }
}

}  // namespace
}  // namespace tl
