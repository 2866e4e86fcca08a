// The shared conversation: what a message adds, what is dropped, and the set-up answer and notice
// when no language model is configured.
#include <gtest/gtest.h>

#include <algorithm>

#include "assistant/ClaudeChatEngine.h"
#include "platform/Notifications.h"

namespace tl {
namespace {

using Kind = ClaudeChatEngine::Entry::Kind;

TEST(ClaudeChatEngine, WithNoBackendAMessageGetsTheSetUpAnswerAndOneNotice) {
    ClaudeChatEngine chat;
    int notices = 0;
    Observation observed = NotificationCenter::shared().observe(vessaNeedsSetup, [&](const Notification&) { ++notices; });
    int working = 0;
    QObject::connect(&chat, &ClaudeChatEngine::isWorkingChanged, [&](bool) { ++working; });

    ASSERT_EQ(chat.activeBackend(), ClaudeChatEngine::Backend::none);
    chat.send("  \n make a beat\t\n");
    ASSERT_EQ(chat.entries().size(), 2u);
    EXPECT_EQ(chat.entries()[0].kind, Kind::user);
    EXPECT_EQ(chat.entries()[0].text, "make a beat");
    EXPECT_EQ(chat.entries()[1].kind, Kind::assistant);
    EXPECT_EQ(chat.entries()[1].text, ClaudeChatEngine::notConnectedReply());
    EXPECT_NE(chat.entries()[0].id, chat.entries()[1].id);
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(chat.isWorking());
    EXPECT_EQ(working, 0);

    // The answer's shape: a first line, a blank line, four bullets, a blank line, the last line.
    const std::string& reply = ClaudeChatEngine::notConnectedReply();
    EXPECT_EQ(reply.rfind("Vessa isn't connected to a model yet, so I can't act on that. Choose one in Help ▸ Choose Your "
                          "Vessa… (or Settings ▸ AI):\n\n• Vessa Local",
                          0),
              0u);
    EXPECT_NE(reply.find("supply keys.\n\nEverything else in the app works without me."), std::string::npos);
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 7);
}

TEST(ClaudeChatEngine, BlankTextAndTextWhileWorkingAreDropped) {
    ClaudeChatEngine chat;
    int notices = 0;
    Observation observed = NotificationCenter::shared().observe(vessaNeedsSetup, [&](const Notification&) { ++notices; });
    chat.send(" \n\t ");
    chat.send("");
    EXPECT_TRUE(chat.entries().empty());

    chat.setWorking(true);
    chat.send("next thing");
    EXPECT_TRUE(chat.entries().empty());
    EXPECT_TRUE(chat.isWorking());
    EXPECT_EQ(notices, 0);
}

}  // namespace
}  // namespace tl
