#include "platform/FolderWatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "platform/Queue.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tl::FolderEvent;
using tl::FolderWatcher;

namespace {

// Collects the events a watcher delivers on a queue of its own and waits for the ones expected.
class Recorder {
public:
    FolderWatcher::Handler handler() {
        return [this](const FolderEvent& event) {
            std::lock_guard<std::mutex> guard(lock_);
            events_.push_back(event);
            wake_.notify_all();
        };
    }

    bool waitFor(FolderEvent::Kind kind, const fs::path& path, std::chrono::milliseconds timeout = 3s) {
        std::unique_lock<std::mutex> guard(lock_);
        return wake_.wait_for(guard, timeout, [&] { return findLocked(kind, path) != nullptr; });
    }

    bool has(FolderEvent::Kind kind, const fs::path& path) {
        std::lock_guard<std::mutex> guard(lock_);
        return findLocked(kind, path) != nullptr;
    }

    std::vector<FolderEvent> events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }

private:
    const FolderEvent* findLocked(FolderEvent::Kind kind, const fs::path& path) const {
        for (const auto& e : events_)
            if (e.kind == kind && e.path == path) return &e;
        return nullptr;
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<FolderEvent> events_;
};

}  // namespace

TEST(FolderWatcher, ReportsEachKindOfChangeWithNameAndPath) {
    tl::test::TempFolder outside;
    tl::test::TempFolder temp;
    const fs::path watched = temp / "watched";
    fs::create_directories(watched);
    tl::test::writeText(outside / "incoming.wav", "x");
    tl::test::writeText(watched / "leaving.wav", "x");

    tl::Queue queue("folder-watcher-test");
    Recorder recorder;
    FolderWatcher watcher(watched, recorder.handler(), {.recursive = false, .queue = &queue});
    ASSERT_TRUE(watcher.isWatching()) << watcher.failure();

    tl::test::writeText(watched / "take.wav", "data");
    fs::create_directory(watched / "Stems");
    fs::rename(outside / "incoming.wav", watched / "incoming.wav");
    fs::rename(watched / "leaving.wav", outside / "leaving.wav");
    fs::remove(watched / "take.wav");

    struct Case {
        FolderEvent::Kind kind;
        const char* name;
        bool isFolder;
    };
    const Case cases[] = {
        {FolderEvent::Kind::created, "take.wav", false},   {FolderEvent::Kind::modified, "take.wav", false},
        {FolderEvent::Kind::created, "Stems", true},       {FolderEvent::Kind::movedIn, "incoming.wav", false},
        {FolderEvent::Kind::movedOut, "leaving.wav", false}, {FolderEvent::Kind::removed, "take.wav", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(tl::folderEventKindName(c.kind)) + " " + c.name);
        ASSERT_TRUE(recorder.waitFor(c.kind, watched / c.name));
        for (const auto& e : recorder.events()) {
            if (e.kind == c.kind && e.path == watched / c.name) {
                EXPECT_EQ(e.name, c.name);
                EXPECT_EQ(e.isFolder, c.isFolder);
            }
        }
    }
}

TEST(FolderWatcher, RecursiveWatchFollowsNewSubfoldersAndPlainWatchDoesNot) {
    tl::test::TempFolder temp;
    fs::create_directories(temp / "deep/old");
    tl::test::writeText(temp / "flat/.keep", "");
    tl::Queue queue("folder-watcher-test");
    Recorder deep, flat;
    FolderWatcher deepWatcher(temp / "deep", deep.handler(), {.recursive = true, .queue = &queue});
    FolderWatcher flatWatcher(temp / "flat", flat.handler(), {.recursive = false, .queue = &queue});
    ASSERT_TRUE(deepWatcher.isWatching());
    ASSERT_TRUE(flatWatcher.isWatching());

    // A folder present at the start, and a tree made after it: both are watched.
    tl::test::writeText(temp / "deep/old/a.wav", "a");
    fs::create_directories(temp / "deep/new/inner");
    std::this_thread::sleep_for(100ms);  // let the new folders' watches be added
    tl::test::writeText(temp / "deep/new/inner/b.wav", "b");
    fs::create_directories(temp / "flat/sub");
    std::this_thread::sleep_for(100ms);
    tl::test::writeText(temp / "flat/sub/c.wav", "c");

    EXPECT_TRUE(deep.waitFor(FolderEvent::Kind::modified, temp / "deep/old/a.wav"));
    EXPECT_TRUE(deep.waitFor(FolderEvent::Kind::modified, temp / "deep/new/inner/b.wav"));
    EXPECT_TRUE(flat.waitFor(FolderEvent::Kind::created, temp / "flat/sub"));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(flat.has(FolderEvent::Kind::created, temp / "flat/sub/c.wav"));
    EXPECT_FALSE(flat.has(FolderEvent::Kind::modified, temp / "flat/sub/c.wav"));

    // A subfolder moved out of the tree is no longer watched.
    tl::test::TempFolder elsewhere;
    fs::rename(temp / "deep/old", elsewhere / "old");
    ASSERT_TRUE(deep.waitFor(FolderEvent::Kind::movedOut, temp / "deep/old"));
    tl::test::writeText(elsewhere / "old/late.wav", "x");
    std::this_thread::sleep_for(200ms);
    for (const auto& e : deep.events()) EXPECT_NE(e.name, "late.wav");
}

TEST(FolderWatcher, EndsOnceWhenTheWatchedFolderVanishes) {
    tl::test::TempFolder temp;
    struct Case {
        const char* name;
        void (*vanish)(const fs::path& folder, const fs::path& parent);
    };
    const Case cases[] = {
        {"removed", [](const fs::path& folder, const fs::path&) { fs::remove_all(folder); }},
        {"moved away", [](const fs::path& folder, const fs::path& parent) { fs::rename(folder, parent / "gone"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp / "Recordings";
        fs::remove_all(temp / "gone");
        fs::create_directories(folder / "sub");
        tl::Queue queue("folder-watcher-test");
        Recorder recorder;
        FolderWatcher watcher(folder, recorder.handler(), {.recursive = true, .queue = &queue});
        ASSERT_TRUE(watcher.isWatching());
        c.vanish(folder, temp.path());
        ASSERT_TRUE(recorder.waitFor(FolderEvent::Kind::watchEnded, folder));
        EXPECT_FALSE(watcher.isWatching());
        // A folder of the same name made later is not watched by the old watcher.
        fs::create_directories(folder);
        tl::test::writeText(folder / "after.wav", "x");
        std::this_thread::sleep_for(150ms);
        size_t ended = 0;
        for (const auto& e : recorder.events()) {
            EXPECT_NE(e.name, "after.wav");
            if (e.kind == FolderEvent::Kind::watchEnded) ++ended;
        }
        EXPECT_EQ(ended, 1u);
        fs::remove_all(folder);
    }
}

TEST(FolderWatcher, AMissingFolderIsNotWatchedAndSaysWhy) {
    tl::test::TempFolder temp;
    Recorder recorder;
    FolderWatcher watcher(temp / "nowhere", recorder.handler());
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_FALSE(watcher.failure().empty());
}

TEST(FolderWatcher, DeliversOnTheMainThreadAndNeverAfterItIsDestroyed) {
    tl::test::TempFolder temp;
    std::vector<std::string> seen;
    bool allOnMain = true;
    auto handler = [&](const FolderEvent& e) {
        allOnMain = allOnMain && tl::isMainThread();
        seen.push_back(e.name);
    };
    {
        FolderWatcher watcher(temp.path(), handler);
        tl::test::writeText(temp / "first.wav", "1");
        ASSERT_TRUE(tl::runMainQueueUntil([&] { return seen.size() >= 2; }, 3s));
        EXPECT_TRUE(allOnMain);

        // Posted to the main queue but not yet run when the watcher goes away.
        tl::test::writeText(temp / "second.wav", "2");
        std::this_thread::sleep_for(200ms);
    }
    tl::drainMainQueue();
    for (const auto& name : seen) EXPECT_EQ(name, "first.wav");
}
