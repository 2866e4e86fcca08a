// The browser folder watcher: changes directly inside the folder (create, rename, delete, write)
// reach the owner once per batch on the main queue, deeper changes never do; the matching of
// event paths against the folder's spellings; stale batches of a replaced stream are dropped; the
// stream-missing state; and the polling stream used on network shares.
#include "library/watch/BrowserFolderWatcher.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records the owner's calls.
struct Calls {
    std::vector<std::string> paths;
    void attach(BrowserFolderWatcher& watcher) {
        watcher.onChange = [this](const std::string& path) { paths.push_back(path); };
    }
    // Runs the main queue until `count` calls came or the time is up.
    bool waitFor(size_t count, std::chrono::milliseconds timeout = 5s) {
        return runMainQueueUntil([&] { return paths.size() >= count; }, timeout);
    }
    // Runs the main queue for a while (the watcher's latency and more) and says how many came.
    size_t settle(std::chrono::milliseconds time = 1500ms) {
        runMainQueueUntil([] { return false; }, time);
        return paths.size();
    }
};

TEST(BrowserWatcher, SeesCreateRenameWriteAndDeleteDirectlyInsideTheFolder) {
    test::TempFolder temp;
    const std::string folder = temp.path().string() + "/";  // passed with a slash, reported with it
    BrowserFolderWatcher watcher;
    Calls calls;
    calls.attach(watcher);
    watcher.start(folder);
    ASSERT_TRUE(watcher.isStreaming());

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"create", [&] { test::writeText(temp / "kick.wav", "k"); }},
        {"rename", [&] { fs::rename(temp / "kick.wav", temp / "snare.wav"); }},
        {"write", [&] { test::writeText(temp / "snare.wav", "louder"); }},
        {"delete", [&] { fs::remove(temp / "snare.wav"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        calls.settle(800ms);  // let the latency pass so each change opens a batch of its own
        const size_t before = calls.paths.size();
        step.change();
        ASSERT_TRUE(calls.waitFor(before + 1));
        EXPECT_EQ(calls.paths.back(), folder);
    }
}

TEST(BrowserWatcher, ChangesInsideSubfoldersAreNotReported) {
    test::TempFolder temp;
    fs::create_directories(temp / "sub/deeper");
    BrowserFolderWatcher watcher;
    Calls calls;
    calls.attach(watcher);
    watcher.start(temp.path().string());
    test::writeText(temp / "sub/a.wav", "a");
    test::writeText(temp / "sub/deeper/b.wav", "b");
    fs::remove(temp / "sub/a.wav");
    EXPECT_EQ(calls.settle(), 0u);

    test::writeText(temp / "c.wav", "c");
    EXPECT_TRUE(calls.waitFor(1));
}

TEST(BrowserWatcher, ABurstOfChangesComesAsOneImmediateCallAndOneGatheredCall) {
    test::TempFolder temp;
    BrowserFolderWatcher watcher;
    Calls calls;
    calls.attach(watcher);
    watcher.start(temp.path().string());
    watcher.start(temp.path().string());  // the same folder again: still one stream
    for (int i = 0; i < 30; ++i) test::writeText(temp / ("f" + std::to_string(i) + ".wav"), "x");
    const size_t count = calls.settle(2000ms);
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, 2u);
}

TEST(BrowserWatcher, MatchesTheFolderInEverySpellingAndItsDirectChildrenOnly) {
    test::TempFolder temp;
    fs::create_directories(temp / "real/sub");
    fs::create_directory_symlink(temp / "real", temp / "link");
    const std::string real = fs::canonical(temp / "real").string();
    const std::string link = (temp / "link").string();

    struct Case {
        const char* name;
        std::string watched;
        std::vector<std::string> events;
        bool matches;
    };
    const Case cases[] = {
        {"a child", real, {real + "/a.wav"}, true},
        {"the folder itself", real, {real}, true},
        {"the folder with a trailing slash", real, {real + "//"}, true},
        {"watched with slashes, event without", real + "///", {real + "/a.wav"}, true},
        {"a grandchild", real, {real + "/sub/a.wav"}, false},
        {"a sibling with a longer name", real, {real + "x/a.wav"}, false},
        {"first match wins among others", real, {"/elsewhere/x", real + "/sub/y", real + "/z"}, true},
        {"a path without any slash is passed over", real, {"a.wav"}, false},
        {"through a link, events under the resolved path", link, {real + "/a.wav"}, true},
        {"through a link, events under the link", link, {link + "/a.wav"}, true},
        {"standardized spelling", real + "/sub/..", {real + "/a.wav"}, true},
        {"the root folder", "/", {"/tmp"}, true},
        {"the root folder, deeper", "/", {"/tmp/x"}, false},
        {"a folder that does not exist yet", real + "/later", {real + "/later/a"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BrowserFolderWatcher::Target target(c.watched, {});
        EXPECT_EQ(BrowserFolderWatcher::batchMatches(target, c.events), c.matches);
    }
    EXPECT_EQ(BrowserFolderWatcher::trimmingTrailingSlashes("/"), "/");
    EXPECT_EQ(BrowserFolderWatcher::trimmingTrailingSlashes("///"), "/");
    EXPECT_EQ(BrowserFolderWatcher::trimmingTrailingSlashes("/a//"), "/a");
}

TEST(BrowserWatcher, ABatchOfTheOldFolderIsDroppedAfterSwitchingFolders) {
    test::TempFolder a;
    test::TempFolder b;
    BrowserFolderWatcher watcher;
    Calls calls;
    calls.attach(watcher);
    watcher.start(a.path().string());
    test::writeText(a / "x.wav", "x");
    // The first change goes out at once; its block waits on the main queue, which is not run.
    std::this_thread::sleep_for(400ms);
    watcher.start(b.path().string());
    EXPECT_EQ(calls.settle(800ms), 0u);
    test::writeText(b / "y.wav", "y");
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(calls.paths, std::vector<std::string>{b.path().string()});
}

TEST(BrowserWatcher, StopAndReleaseSilenceWaitingBatches) {
    test::TempFolder temp;
    Calls calls;
    {
        BrowserFolderWatcher watcher;
        calls.attach(watcher);
        watcher.stop();  // idle: nothing to do
        EXPECT_FALSE(watcher.path());
        watcher.start(temp.path().string());
        test::writeText(temp / "x.wav", "x");
        std::this_thread::sleep_for(400ms);
        watcher.stop();
        EXPECT_FALSE(watcher.path());
        EXPECT_FALSE(watcher.isStreaming());
        EXPECT_EQ(calls.settle(300ms), 0u);

        watcher.start(temp.path().string());
        test::writeText(temp / "y.wav", "y");
        std::this_thread::sleep_for(400ms);
    }  // released with a block waiting on the main queue
    EXPECT_EQ(calls.settle(300ms), 0u);
}

TEST(BrowserWatcher, AFolderThatCannotBeWatchedKeepsItsPathAndTheNextStartTriesAgain) {
    test::TempFolder temp;
    const std::string later = (temp / "later").string();
    BrowserFolderWatcher watcher;
    Calls calls;
    calls.attach(watcher);
    watcher.start(later);
    EXPECT_EQ(watcher.path(), later);
    EXPECT_FALSE(watcher.isStreaming());

    fs::create_directory(later);
    watcher.start(later);
    EXPECT_TRUE(watcher.isStreaming());
    test::writeText(temp / "later/a.wav", "a");
    EXPECT_TRUE(calls.waitFor(1));
}

TEST(BrowserWatcher, TheFolderItselfGoingIsAChangeAndItsReturnCanBeWatchedAgain) {
    test::TempFolder temp;
    const std::string folder = (temp / "shown").string();
    fs::create_directory(folder);
    BrowserFolderWatcher watcher;
    Calls calls;
    calls.attach(watcher);
    watcher.start(folder);
    fs::remove(folder);
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(calls.paths.back(), folder);

    fs::create_directory(folder);
    watcher.start(folder);
    calls.settle(800ms);
    const size_t before = calls.paths.size();
    test::writeText(temp / "shown/a.wav", "a");
    EXPECT_TRUE(calls.waitFor(before + 1));
}

TEST(BrowserWatcher, AFolderOnANetworkShareIsComparedWithItsLastListing) {
    BrowserFolderWatcher::setLocalVolumeTestForTesting([](const std::string&) { return false; });
    test::TempFolder temp;
    test::writeText(temp / "old.wav", "o");
    fs::create_directory(temp / "sub");
    BrowserFolderWatcher watcher;
    Calls calls;
    calls.attach(watcher);
    watcher.start(temp.path().string());
    ASSERT_TRUE(watcher.isStreaming());
    std::this_thread::sleep_for(300ms);  // the first listing is taken

    test::writeText(temp / "sub/deep.wav", "d");  // not a direct entry: the listing is unchanged
    EXPECT_EQ(calls.settle(BrowserFolderWatcher::pollInterval + 700ms), 0u);

    fs::rename(temp / "old.wav", temp / "new.wav");
    ASSERT_TRUE(calls.waitFor(1, BrowserFolderWatcher::pollInterval * 2 + 1s));
    EXPECT_EQ(calls.paths.back(), temp.path().string());

    fs::remove(temp / "new.wav");
    EXPECT_TRUE(calls.waitFor(2, BrowserFolderWatcher::pollInterval * 2 + 1s));
    watcher.stop();
    BrowserFolderWatcher::setLocalVolumeTestForTesting(nullptr);
}

}  // namespace
}  // namespace tl
