// The hosted room contents: one root per content with its view and the help button in the top
// right corner, the button's absence inside the dock, and Help opened at the room's entry.
#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "assistant/HelpStore.h"
#include "support/TestApplication.h"
#include "ui/agent/AgentActivityView.h"
#include "ui/help/HelpWindowController.h"
#include "ui/shell/InToolDock.h"
#include "ui/shell/OpenHelp.h"
#include "ui/shell/RoomContent.h"
#include "ui/shell/RoomHelpButton.h"

namespace tl {
namespace {

TEST(RoomContent, EveryContentHasItsViewAndAHelpButtonForItsRoom) {
    test::application();
    for (RoomTool tool : allRoomTools()) {
        SCOPED_TRACE(roomToolID(tool));
        RoomContent content(tool);
        ASSERT_NE(content.roomView(), nullptr);
        EXPECT_EQ(content.roomView()->parentWidget(), &content);
        ASSERT_NE(content.helpButton(), nullptr);
        EXPECT_EQ(content.helpButton()->room(), roomToolID(tool));
        EXPECT_EQ(content.helpButton()->toolTip().toStdString(), "Help for " + roomToolTitle(tool));
        EXPECT_EQ(content.findChildren<RoomHelpButton*>().size(), 1);
        if (tool == RoomTool::activity) {
            EXPECT_NE(dynamic_cast<AgentActivityView*>(content.roomView()), nullptr);
        } else {
            // Not in this build: the view says so plainly and offers nothing else.
            auto* notice = qobject_cast<QLabel*>(content.roomView());
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->text().toStdString(), roomToolTitle(tool) + " is not in this build yet.");
        }
    }
}

TEST(RoomContent, EachRootIsMadeAnewWithItsOwnView) {
    test::application();
    // The dock keeps the root it made; the content's own window makes another. Both show the
    // subsystem's shared objects, so neither owns the other's view.
    RoomContent inDock(RoomTool::activity);
    RoomContent inWindow(RoomTool::activity);
    EXPECT_NE(inDock.roomView(), inWindow.roomView());
}

TEST(RoomContent, HelpButtonSitsFortyPixelsInFromTheRightAtTheTopOutsideTheDock) {
    test::application();
    RoomContent tracks(RoomTool::tracks);
    tracks.resize(800, 600);
    tracks.show();
    const QRect button = tracks.helpButton()->geometry();
    EXPECT_TRUE(tracks.helpButton()->isVisible());
    EXPECT_EQ(button.top(), 0);
    EXPECT_EQ(tracks.width() - (button.x() + button.width()), RoomHelpButton::rightInset);
    EXPECT_EQ(tracks.helpButton()->toolTip(), "Help for Tracks");
    // The button lies over the view and takes no room from it; only the assistant strip along the
    // bottom edge does.
    const QRect view = tracks.roomView()->geometry();
    EXPECT_EQ(view.topLeft(), QPoint(0, 0));
    EXPECT_EQ(view.width(), tracks.width());

    tracks.resize(500, 300);
    EXPECT_EQ(tracks.width() - tracks.helpButton()->geometry().right() - 1, RoomHelpButton::rightInset);
}

TEST(RoomContent, HelpButtonIsAbsentInsideTheDock) {
    test::application();
    struct Case { const char* name; std::function<void(QWidget& host, RoomContent& content)> place; bool shown; };
    const Case cases[] = {
        {"own window", [](QWidget&, RoomContent&) {}, true},
        {"the content marked", [](QWidget&, RoomContent& c) { setInToolDock(&c, true); }, false},
        {"the host marked", [](QWidget& h, RoomContent&) { setInToolDock(&h, true); }, false},
        {"marked, then unmarked",
         [](QWidget&, RoomContent& c) {
             setInToolDock(&c, true);
             setInToolDock(&c, false);
         },
         true},
        {"the host marked, the content marked out",
         [](QWidget& h, RoomContent& c) {
             setInToolDock(&h, true);
             setInToolDock(&c, false);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* content = new RoomContent(RoomTool::tracks);
        layout->addWidget(content);
        host.resize(640, 480);
        host.show();
        c.place(host, *content);
        EXPECT_EQ(content->helpButton()->isVisible(), c.shown);
        EXPECT_EQ(isInToolDock(content->roomView()), !c.shown);
    }

    // A content moved into a marked host after it was made follows the host.
    QWidget dock;
    setInToolDock(&dock, true);
    new QVBoxLayout(&dock);
    dock.show();
    auto* content = new RoomContent(RoomTool::nodes);
    dock.layout()->addWidget(content);
    EXPECT_FALSE(content->helpButton()->isVisible());
    EXPECT_FALSE(isInToolDock(nullptr));
}

TEST(RoomContent, HelpButtonOpensHelpAtItsRoom) {
    test::application();
    for (RoomTool tool : {RoomTool::vessa, RoomTool::judge, RoomTool::bpmTap}) {
        SCOPED_TRACE(roomToolID(tool));
        std::vector<std::string> opened;
        RoomContent content(tool, nullptr, [&](const std::string& id) { opened.push_back(id); });
        content.helpButton()->click();
        EXPECT_EQ(opened, std::vector<std::string>{roomToolID(tool)});
    }
}

TEST(OpenHelp, OpensTheRoomEntryOrTheStartOfHelp) {
    test::application();
    const HelpStore store({
        {"app.recordings", "Recordings, songs and what a song keeps", "library", {}},
        {"room.vessa", "Vessa", "vessa", {}},
        {"room.judge", "Musical Judge", "judge", {}},
        {"room.tracks", "Tracks", "tracks", {}},
        {"tool.tracks_place", "Drop files onto a track", "tracks", {}},
    });
    struct Case { const char* id; std::optional<std::string> entry; };
    const Case cases[] = {
        {"vessa", "room.vessa"},
        {"judge", "room.judge"},
        {"Musical Judge", "room.judge"},  // a title designates its room too
        {"tracks", "room.tracks"},
        {"recordings", std::nullopt},  // not a room entry
        {"spiral", std::nullopt},      // no entry for it in this corpus
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::optional<std::string>> opened;
        openHelp(c.id, store, [&](const std::optional<std::string>& entry) { opened.push_back(entry); });
        EXPECT_EQ(opened, std::vector<std::optional<std::string>>{c.entry});
    }
}

TEST(OpenHelp, TheProgramsHelpWindowOpensAtTheStartWithoutACorpusEntry) {
    test::application();
    openHelp("tracks");
    ASSERT_NE(HelpWindowController::window(), nullptr);
    EXPECT_TRUE(HelpWindowController::window()->isVisible());
    EXPECT_EQ(HelpWindowController::shownEntry(), HelpStore::shared().roomEntryID("tracks"));
}

}  // namespace
}  // namespace tl
