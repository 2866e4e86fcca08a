// The assistant strip: its idle, working and hidden moods, the send path to the shared
// conversation with the room's context in front, the per-strip queue, the notices when no
// backend (or too small a one) would answer, the latest-reply rule and opening the conversation.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <set>

#include "assistant/ClaudeChatEngine.h"
#include "support/TestApplication.h"
#include "ui/assistant/ClaudeChatWindowController.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/PointerEvents.h"
#include "ui/shell/InToolDock.h"
#include "ui/shell/RoomContent.h"
#include "ui/shell/ToolDockModel.h"
#include "ui/shell/VessaStrip.h"

namespace tl {
namespace {

using Backend = ClaudeChatEngine::Backend;
using Kind = ClaudeChatEngine::Entry::Kind;

// A conversation whose backend the test chooses; a send records the text, adds the person's
// entry and starts a turn the test ends.
class FakeChat : public ClaudeChatEngine {
public:
    Backend backend = Backend::anthropic;
    std::vector<std::string> sent;

    Backend activeBackend() const override { return backend; }
    void send(const std::string& text) override {
        sent.push_back(text);
        append(Kind::user, text);
        setWorking(true);
    }
    void reply(const std::string& text, Kind kind = Kind::assistant) {
        append(kind, text);
        setWorking(false);
    }
};

struct Fixture {
    Fixture() { test::application(); }
    FakeChat chat;
    ToolDockModel dock{ToolDockSources{}};
};

void type(VessaStrip& strip, const char* text) {
    strip.inputField()->setText(text);
    test::key(*strip.inputField(), Qt::Key_Return);
}

const std::string tracksContext = "[Tracks room] The user is looking at the Tracks room — the assembled layers as lanes. ";

TEST(VessaStrip, IdleAndWorkingMoodsShowTheirIconPlaceholderAndButton) {
    Fixture f;
    VessaStrip strip(*vessaStripSettings(RoomTool::tracks), f.chat, f.dock);
    EXPECT_EQ(strip.inputField()->placeholderText().toStdString(), "Ask Vessa — “bring the bass up 2 dB and bounce the unmuted lanes”");
    EXPECT_EQ(strip.sendButton()->text(), "Send");
    EXPECT_EQ(strip.inputField()->accessibleName(), "Ask Vessa, Tracks");
    EXPECT_EQ(strip.icon()->toolTip().toStdString(), "Vessa, the Sonic Agent — the same conversation in every room");
    EXPECT_EQ(strip.replyLabel()->toolTip(), "double-click to open the whole conversation");
    const QImage idleIcon = strip.icon()->grab().toImage();

    f.chat.setWorking(true);
    EXPECT_EQ(strip.inputField()->placeholderText().toStdString(), "Vessa is working — type the next thing; it goes when she is free");
    EXPECT_EQ(strip.sendButton()->text(), "Queue");
    EXPECT_NE(strip.icon()->grab().toImage(), idleIcon) << "the waveform replaces the sparkles";

    f.chat.setWorking(false);
    EXPECT_EQ(strip.sendButton()->text(), "Send");
    EXPECT_EQ(strip.icon()->grab().toImage(), idleIcon);
}

TEST(VessaStrip, ABlankCommandCannotBeSentAndStaysAsTyped) {
    Fixture f;
    VessaStrip strip(*vessaStripSettings(RoomTool::tracks), f.chat, f.dock);
    EXPECT_FALSE(strip.sendButton()->isEnabled());
    strip.inputField()->setText("   ");
    EXPECT_FALSE(strip.sendButton()->isEnabled());
    test::key(*strip.inputField(), Qt::Key_Return);
    strip.submit();
    EXPECT_EQ(strip.command(), "   ");
    EXPECT_TRUE(f.chat.sent.empty());
    strip.inputField()->setText(" x ");
    EXPECT_TRUE(strip.sendButton()->isEnabled());
}

TEST(VessaStrip, SendsTheRoomContextAndTheTrimmedLineAndSetsTheBaseline) {
    Fixture f;
    VessaStrip strip(*vessaStripSettings(RoomTool::tracks), f.chat, f.dock);
    f.chat.append(Kind::assistant, "an older reply");
    type(strip, "  mute the drums \n");
    ASSERT_EQ(f.chat.sent.size(), 1u);
    EXPECT_EQ(f.chat.sent[0], tracksContext + "mute the drums");
    EXPECT_EQ(strip.command(), "");
    EXPECT_EQ(strip.replyBaseline(), 1);

    // The button sends too, once Vessa is free again.
    f.chat.reply("done");
    strip.inputField()->setText("and bounce");
    strip.sendButton()->click();
    ASSERT_EQ(f.chat.sent.size(), 2u);
    EXPECT_EQ(f.chat.sent[1], tracksContext + "and bounce");
}

TEST(VessaStrip, BackendsThatCannotAnswerGetTheStripsNoticeAndNothingIsSentOrKept) {
    struct Case { const char* name; Backend backend; RoomTool room; std::optional<std::string> notice; };
    const std::string notConnected =
        "Vessa isn't connected yet — connect Claude or add an API key (Welcome window), then this line does the work for you.";
    const Case cases[] = {
        {"no backend", Backend::none, RoomTool::tracks, notConnected},
        {"no backend, tool room", Backend::none, RoomTool::nodes, notConnected},
        {"on-device in a tool room", Backend::onDevice, RoomTool::nodes,
         "This needs full Vessa — the small on-device model has no tools for the Node UI. Connect Claude (Help ▸ Connect "
         "Claude Desktop) and this line comes alive."},
        {"on-device elsewhere", Backend::onDevice, RoomTool::tracks, std::nullopt},
        {"local model in a tool room", Backend::vessaLocal, RoomTool::nodes, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.chat.backend = c.backend;
        VessaStrip strip(*vessaStripSettings(c.room), f.chat, f.dock);
        type(strip, "do it");
        EXPECT_EQ(strip.command(), "");
        EXPECT_TRUE(strip.queued().empty());
        if (c.notice) {
            EXPECT_TRUE(f.chat.sent.empty());
            EXPECT_EQ(strip.notice(), *c.notice);
            EXPECT_EQ(strip.replyLabel()->text().toStdString(), *c.notice);
            EXPECT_FALSE(strip.replyLabel()->isHidden());
            EXPECT_EQ(strip.replyBaseline(), -1);
        } else {
            ASSERT_EQ(f.chat.sent.size(), 1u);
            EXPECT_EQ(f.chat.sent[0], vessaStripSettings(c.room)->context + "do it");
            EXPECT_EQ(strip.notice(), "");
        }
    }
}

TEST(VessaStrip, ASuccessfulSendClearsAnEarlierNotice) {
    Fixture f;
    f.chat.backend = Backend::none;
    VessaStrip strip(*vessaStripSettings(RoomTool::tracks), f.chat, f.dock);
    type(strip, "first");
    ASSERT_FALSE(strip.notice().empty());
    f.chat.backend = Backend::gemini;
    type(strip, "second");
    EXPECT_EQ(strip.notice(), "");
    EXPECT_TRUE(strip.replyLabel()->isHidden()) << "no reply yet since this send";
}

TEST(VessaStrip, LinesTypedWhileWorkingGoOnePerFinishedReplyAndDropEmptiesTheQueue) {
    Fixture f;
    VessaStrip strip(*vessaStripSettings(RoomTool::tracks), f.chat, f.dock);
    f.chat.setWorking(true);
    for (const char* line : {"one", "two", "three"}) type(strip, line);
    EXPECT_TRUE(f.chat.sent.empty());
    EXPECT_EQ(strip.queued(), (std::deque<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(strip.queueRow()->isHidden());
    EXPECT_EQ(strip.queueLabel()->text().toStdString(), "next: one · two · three");

    f.chat.reply("first answer");
    ASSERT_EQ(f.chat.sent.size(), 1u);
    EXPECT_EQ(f.chat.sent[0], tracksContext + "one");
    EXPECT_EQ(strip.queueLabel()->text().toStdString(), "next: two · three");

    f.chat.reply("second answer");
    ASSERT_EQ(f.chat.sent.size(), 2u);
    EXPECT_EQ(f.chat.sent[1], tracksContext + "two");

    strip.dropButton()->click();
    EXPECT_TRUE(strip.queued().empty());
    EXPECT_TRUE(strip.queueRow()->isHidden());
    f.chat.reply("third answer");
    EXPECT_EQ(f.chat.sent.size(), 2u) << "nothing was left to send";
}

TEST(VessaStrip, AQueuedLineMeetsTheBackendChecksWhenItsTurnComes) {
    Fixture f;
    VessaStrip strip(*vessaStripSettings(RoomTool::tracks), f.chat, f.dock);
    f.chat.setWorking(true);
    type(strip, "later");
    f.chat.backend = Backend::none;
    f.chat.reply("answer");
    EXPECT_TRUE(f.chat.sent.empty());
    EXPECT_TRUE(strip.queued().empty());
    EXPECT_EQ(strip.notice().rfind("Vessa isn't connected yet", 0), 0u);
}

TEST(VessaStrip, ShowsOnlyTheNewestReplySinceItsOwnLastSend) {
    Fixture f;
    VessaStrip strip(*vessaStripSettings(RoomTool::tracks), f.chat, f.dock);
    f.chat.append(Kind::assistant, "a reply to another room");
    EXPECT_TRUE(strip.replyLabel()->isHidden()) << "a strip that never sent shows no reply";
    EXPECT_EQ(strip.latestReply(), std::nullopt);

    type(strip, "go");
    f.chat.append(Kind::tool, "tool output");
    EXPECT_TRUE(strip.replyLabel()->isHidden());
    f.chat.reply("  done, bounced  \n");
    EXPECT_EQ(strip.latestReply(), "done, bounced");
    EXPECT_EQ(strip.replyLabel()->text(), "done, bounced");
    EXPECT_FALSE(strip.replyLabel()->isHidden());

    // An error is a reply too; and a reply to a line sent elsewhere still shows.
    f.chat.append(Kind::error, "the provider is busy");
    EXPECT_EQ(strip.latestReply(), "the provider is busy");

    // The newest reply is empty: the older one is not looked at.
    f.chat.append(Kind::assistant, " \n");
    EXPECT_EQ(strip.latestReply(), std::nullopt);
    EXPECT_TRUE(strip.replyLabel()->isHidden());
    EXPECT_TRUE(strip.replyLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(VessaStrip, HidesInsideTheDockWhileTheAssistantPaneIsOpen) {
    Fixture f;
    QWidget dockHost;
    auto* inDock = new VessaStrip(*vessaStripSettings(RoomTool::tracks), f.chat, f.dock, &dockHost);
    setInToolDock(&dockHost, true);
    QWidget ownWindow;
    auto* alone = new VessaStrip(*vessaStripSettings(RoomTool::tracks), f.chat, f.dock, &ownWindow);
    dockHost.show();
    ownWindow.show();
    EXPECT_TRUE(inDock->isVisible());

    f.dock.setVessaVisible(true);
    EXPECT_FALSE(inDock->isVisible());
    EXPECT_TRUE(inDock->hiddenByDock());
    EXPECT_TRUE(alone->isVisible()) << "a room in a window of its own keeps its strip";

    setInToolDock(&dockHost, false);
    EXPECT_TRUE(inDock->isVisible());
    setInToolDock(&dockHost, true);
    f.dock.setVessaVisible(false);
    EXPECT_TRUE(inDock->isVisible());
}

TEST(VessaStrip, DoubleClickOnTheReplyOpensTheDockPaneOrTheChatWindow) {
    Fixture f;
    f.chat.backend = Backend::none;
    VessaStrip strip(*vessaStripSettings(RoomTool::tracks), f.chat, f.dock);
    type(strip, "x");  // a notice, so the reply row shows
    auto doubleClick = [&] {
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(20, 5), strip.replyLabel()->mapToGlobal(QPointF(20, 5)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(strip.replyLabel(), &event);
    };

    ASSERT_EQ(ClaudeChatWindowController::window(), nullptr);
    doubleClick();
    ASSERT_NE(ClaudeChatWindowController::window(), nullptr);
    EXPECT_TRUE(ClaudeChatWindowController::window()->isVisible());
    EXPECT_EQ(ClaudeChatWindowController::window()->windowTitle(), "Vessa Sonic Agent");
    ClaudeChatWindowController::window()->hide();

    int paneShown = 0;
    setToolDockPaneOpener([&] { ++paneShown; });
    doubleClick();
    EXPECT_EQ(paneShown, 1);
    EXPECT_FALSE(ClaudeChatWindowController::window()->isVisible());
    setToolDockPaneOpener({});
}

TEST(VessaStrip, TheRoomsThatTakeRequestsCarryTheirStrip) {
    test::application();
    const std::set<RoomTool> carrying = {RoomTool::arranger, RoomTool::dj,     RoomTool::instruments,
                                         RoomTool::midi,     RoomTool::nodes,  RoomTool::sounds,
                                         RoomTool::spiral,   RoomTool::sampler, RoomTool::tracks};
    for (RoomTool tool : allRoomTools()) {
        SCOPED_TRACE(roomToolID(tool));
        RoomContent content(tool);
        const auto strips = content.findChildren<VessaStrip*>();
        if (!carrying.count(tool)) {
            EXPECT_TRUE(strips.empty());
            continue;
        }
        ASSERT_EQ(strips.size(), 1);
        const VessaStripSettings& settings = strips[0]->settings();
        EXPECT_EQ(settings.room, roomToolTitle(tool));
        EXPECT_EQ(settings.context.back(), ' ');
        EXPECT_EQ(settings.needsFullVessa, tool == RoomTool::nodes);
        EXPECT_EQ(settings.tint, HiveScheme::current().motion);
        EXPECT_EQ(settings.ground, HiveScheme::current().panel);
        EXPECT_EQ(settings.line, hiveShade4);
    }
}

TEST(VessaStrip, WithTheProgramsOwnConversationAndNoModelTheStripSaysSo) {
    test::application();
    ClaudeChatEngine chat;
    ToolDockModel dock{ToolDockSources{}};
    VessaStrip strip(*vessaStripSettings(RoomTool::dj), chat, dock);
    type(strip, "mix it");
    EXPECT_EQ(strip.notice().rfind("Vessa isn't connected yet", 0), 0u);
    EXPECT_TRUE(chat.entries().empty()) << "no reply is made up";
}

}  // namespace
}  // namespace tl
