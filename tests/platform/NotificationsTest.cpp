#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Notifications.h"
#include "platform/Queue.h"

TEST(Notifications, PostOnMainFromAWorkerArrivesOnTheMainThreadWithItsPayload) {
    bool onMainThread = false;
    int payload = 0;
    auto observation = tl::NotificationCenter::shared().observe("thing", [&](const tl::Notification& n) {
        onMainThread = tl::isMainThread();
        payload = std::any_cast<int>(n.userInfo.at("value"));
    });
    std::thread([] { tl::postNotificationOnMain("thing", nullptr, {{"value", std::any(9)}}); }).join();
    EXPECT_TRUE(tl::runMainQueueUntil([&] { return payload != 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(payload, 9);
    observation.reset();
    tl::postNotificationOnMain("thing", nullptr, {{"value", std::any(1)}});
    EXPECT_EQ(payload, 9);
}
