#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Queue.h"

using namespace std::chrono_literals;

TEST(Queue, RunsWorkInOrderOneAtATime) {
    tl::Queue queue("test-order");
    std::vector<int> seen;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            seen.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    EXPECT_FALSE(overlapped);
}

TEST(Queue, SyncFromTheQueueItselfRunsInlineAndPassesErrorsOn) {
    tl::Queue queue("test-sync");
    int value = queue.syncResult([&] { return queue.syncResult([] { return 7; }); });
    EXPECT_EQ(value, 7);
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue still works after a failure.
    EXPECT_EQ(queue.syncResult([] { return 3; }), 3);
}

TEST(Queue, TaskContextTravelsWithAsyncWork) {
    tl::Queue queue("test-context");
    std::string seenAuthor;
    {
        tl::TaskContextScope scope({"agent:claude:render"});
        queue.async([&] { seenAuthor = tl::currentTaskContext().author; });
    }
    queue.sync([] {});
    EXPECT_EQ(seenAuthor, "agent:claude:render");
    EXPECT_EQ(tl::currentTaskContext().author, "");
}

TEST(Queue, DelayedWorkRunsLaterUnlessCancelled) {
    tl::Queue queue("test-after");
    std::atomic<int> ran{0};
    auto kept = queue.after(20ms, [&] { ran += 1; });
    auto dropped = queue.after(20ms, [&] { ran += 100; });
    dropped->cancel();
    std::this_thread::sleep_for(150ms);
    queue.sync([] {});
    EXPECT_EQ(ran.load(), 1);
}

TEST(MainQueue, SyncOnMainFromAWorkerWaitsForTheMainThread) {
    ASSERT_TRUE(tl::isMainThread());
    std::atomic<bool> done{false};
    int answer = 0;
    std::thread worker([&] {
        EXPECT_FALSE(tl::isMainThread());
        answer = tl::syncOnMainResult([] { return tl::isMainThread() ? 42 : -1; });
        done = true;
    });
    EXPECT_TRUE(tl::runMainQueueUntil([&] { return done.load(); }, 5s));
    worker.join();
    EXPECT_EQ(answer, 42);
    // On the main thread it runs inline.
    EXPECT_EQ(tl::syncOnMainResult([] { return 5; }), 5);
}

// Workers, timers and folder watches may still post to the main queue while the process exits
// and its static objects are destroyed; that must not bring the exit down.
TEST(MainQueueDeathTest, PostingWhileTheProcessExitsIsHarmless) {
    EXPECT_EXIT(
        {
            for (int i = 0; i < 4; ++i)
                std::thread([] {
                    for (;;) tl::onMain([] {});
                }).detach();
            std::this_thread::sleep_for(20ms);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Queue, FinishPendingWorkWaitsForWorkAlreadyQueuedOnNamedQueues) {
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i) {
        tl::Queue::named("test-finish-" + std::to_string(i)).async([&] {
            std::this_thread::sleep_for(50ms);
            done += 1;
        });
    }
    tl::Queue::finishPendingWork(5s);
    EXPECT_EQ(done.load(), 3);
}
