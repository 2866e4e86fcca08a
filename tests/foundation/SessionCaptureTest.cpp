#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/ProgramFolders.h"
#include "foundation/SessionStore.h"
#include "mcp/AgentActivityLog.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tl::SessionCapture;

namespace {

// A wall clock the test moves by hand.
struct FakeClock {
    tl::WallClock::time_point time = tl::WallClock::time_point(std::chrono::seconds(1800000000));
    FakeClock() {
        tl::setNowSourceForTesting([this] { return time; });
    }
    ~FakeClock() { tl::setNowSourceForTesting(nullptr); }
    void advance(std::chrono::milliseconds by) { time += by; }
};

struct CaptureFixture : ::testing::Test {
    tl::test::ScopedEnv hooks{"TONALITH_TEST_HOOKS", "1"};
    fs::path recordings = tl::recordingsFolder();
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream out(recordings / name, std::ios::binary | std::ios::app);
        out << bytes;
    }
};

void appendCall(const std::string& tool, bool ok, int64_t durationMs) {
    tl::AgentActivityLog::shared().append("external", tool, tool + " args", ok, durationMs);
}

}  // namespace

TEST_F(CaptureFixture, NewEntriesSettleBeforeTheyAreCaptured) {
    FakeClock clock;
    write("known.wav", "old");
    tl::SessionStore store;
    store.start();
    const auto t0 = clock.time;

    write("grows.wav", "12");
    write("quick.wav", "1234");
    write(".hidden.wav", "1");
    write("vanishes.wav", "1");
    fs::create_directory(recordings / "Stems");
    write("known.wav", "rewritten");
    store.scanRecordings();
    EXPECT_EQ(store.settling().size(), 4u) << "known and dot names are never settling";
    EXPECT_TRUE(store.settleTimerRunning());

    clock.advance(500ms);
    write("grows.wav", "345");
    fs::remove(recordings / "vanishes.wav");
    store.settle();
    EXPECT_TRUE(store.captures().empty());
    EXPECT_FALSE(store.settling().count("vanishes.wav")) << "a file gone before it settled is dropped";
    EXPECT_FALSE(store.known().count("vanishes.wav"));

    clock.advance(500ms);  // 1.0 s after first seen: unchanged sizes are ready
    store.settle();
    ASSERT_EQ(store.captures().size(), 2u);
    EXPECT_EQ(store.captures()[0].path, (recordings / "Stems").string()) << "a subfolder is handled like a file";
    EXPECT_EQ(store.captures()[1].path, (recordings / "quick.wav").string());
    EXPECT_EQ(store.captures()[1].at, t0);
    EXPECT_TRUE(store.settleTimerRunning()) << "grows.wav is still settling";

    clock.advance(400ms);  // 0.9 s since grows.wav last changed
    store.settle();
    EXPECT_EQ(store.captures().size(), 2u);
    clock.advance(100ms);
    store.settle();
    ASSERT_EQ(store.captures().size(), 3u);
    EXPECT_EQ(store.captures()[2].path, (recordings / "grows.wav").string());
    EXPECT_EQ(store.captures()[2].at, t0) << "the capture's time is when the name was first seen";
    EXPECT_FALSE(store.settleTimerRunning()) << "the timer stops once nothing settles";

    // Captured names never come back; a new file of a dropped name is new.
    write("quick.wav", "more");
    write("vanishes.wav", "again");
    store.scanRecordings();
    EXPECT_EQ(store.settling().size(), 1u);
    EXPECT_TRUE(store.settling().count("vanishes.wav"));
    const auto saved = tl::parseJson(tl::test::readText(store.currentFolder() / "captures.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 3u);
}

TEST_F(CaptureFixture, AttributesToTheToolCallAndTheTracksSet) {
    FakeClock clock;
    tl::SessionStore store;
    const auto started = clock.time;
    tl::TracksAssembly tracks{"Night Set", std::nullopt};
    store.setTracksAssemblySource([&] { return tracks; });
    auto captureAt = [&](tl::WallClock::time_point at, std::optional<std::string> claimedTool = {}) {
        SessionCapture capture{"/rec/x.wav", at, claimedTool, std::nullopt, std::nullopt};
        store.attribute(capture);
        return capture;
    };

    // Calls are recorded when they end; each case is far from the others in time.
    struct Case {
        const char* name;
        bool ok;
        std::chrono::milliseconds duration;
        std::chrono::milliseconds captureFromEnd;  // capture time minus the call's end
        std::optional<std::string> claimedTool;
        std::optional<std::string> tool;
    };
    const Case cases[] = {
        {"during the call", true, 3000ms, -2000ms, {}, "during"},
        {"at the call's start", true, 3000ms, -3000ms, {}, "start"},
        {"at the call's end", true, 3000ms, 0ms, {}, "end"},
        {"1.5 s after it ended", true, 1000ms, 1500ms, {}, "late"},
        {"2.0 s before it began", true, 1000ms, -3000ms, {}, "early"},
        {"2.5 s after it ended", true, 1000ms, 2500ms, {}, std::nullopt},
        {"a failed call", false, 3000ms, -1000ms, {}, std::nullopt},
        {"a call replaces a claim", true, 3000ms, -1000ms, "claimed", "replaces"},
        {"a claim stays without a call", true, 1000ms, 5000ms, "claimed", "claimed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(60s);
        const std::string tool = c.tool && *c.tool != "claimed" ? *c.tool : "other";
        appendCall(tool, c.ok, c.duration.count());
        const auto capture = captureAt(clock.time + c.captureFromEnd, c.claimedTool);
        EXPECT_EQ(capture.tool, c.tool);
        if (c.tool && c.tool != c.claimedTool) {
            EXPECT_EQ(capture.toolArgs, *c.tool + " args");
        }
    }

    // The first window wins over the second: a call the capture lies in beats a later call that
    // began 0.9 s after it.
    clock.advance(60s);
    const auto captured = clock.time;
    clock.advance(500ms);
    appendCall("inside", true, 5000);
    clock.advance(500ms);
    appendCall("just after", true, 100);
    EXPECT_EQ(captureAt(captured).tool, "inside");

    // The Tracks set's title: assembled more than 5 s after the session started and less than
    // 10 s from the capture.
    struct AssemblyCase {
        const char* name;
        std::chrono::milliseconds assembledAfterStart;
        std::chrono::milliseconds captureFromAssembly;
        bool titled;
    };
    const AssemblyCase assemblies[] = {
        {"within the first 5 s", 4000ms, 1000ms, false},
        {"exactly 5 s", 5000ms, 1000ms, false},
        {"later, near", 6000ms, 9000ms, true},
        {"later, capture before", 6000ms, -9000ms, true},
        {"later, 10 s away", 60000ms, 10000ms, false},
    };
    for (const auto& a : assemblies) {
        SCOPED_TRACE(a.name);
        tracks.assembledAt = started + a.assembledAfterStart;
        const auto capture = captureAt(started + a.assembledAfterStart + a.captureFromAssembly, "claimed");
        EXPECT_EQ(capture.assemblyTitle, a.titled ? std::optional<std::string>("Night Set") : std::nullopt);
    }
}

TEST_F(CaptureFixture, AnUnattributedCaptureIsTriedOnceMoreLater) {
    FakeClock clock;
    tl::SessionStore store;
    store.setTiming({.settleInterval = 50ms, .settledAfter = 0ms, .retryAfter = 200ms});
    clock.advance(600s);

    // The call is still running when the file settles: no tool yet. It is recorded before the
    // retry, which then attributes the capture.
    write("take.wav", "x");
    store.addCapture("take.wav", clock.time);
    write("orphan.wav", "x");
    store.addCapture("orphan.wav", clock.time + 100s);
    EXPECT_FALSE(store.captures()[0].tool);
    clock.advance(2000ms);
    appendCall("dj_take", true, 5000);
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return store.captures()[0].tool.has_value(); }, 3s));
    EXPECT_EQ(store.captures()[0].tool, "dj_take");
    EXPECT_EQ(store.captures()[0].toolArgs, "dj_take args");
    const auto saved = tl::parseJson(tl::test::readText(store.currentFolder() / "captures.json"));
    EXPECT_EQ((*saved)[0]["tool"], "dj_take");

    // Nothing matched at the retry: the capture keeps no tool, and nothing else changes.
    tl::runMainQueueUntil([] { return false; }, 400ms);
    EXPECT_FALSE(store.captures()[1].tool);
    EXPECT_FALSE(store.captures()[1].assemblyTitle);
}

TEST_F(CaptureFixture, WatchCapturesFilesThatLandInRecordings) {
    write("before.wav", "x");
    tl::SessionStore store;
    store.setTiming({.settleInterval = 100ms, .settledAfter = 200ms, .retryAfter = 5000ms});
    store.start();
    ASSERT_TRUE(store.isWatching());

    write("render.wav", std::string(1000, 'a'));
    write(".partial.wav", "x");
    write("before.wav", "y");
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return !store.captures().empty(); }, 5s));
    tl::runMainQueueUntil([] { return false; }, 500ms);
    ASSERT_EQ(store.captures().size(), 1u);
    EXPECT_EQ(store.captures()[0].path, (recordings / "render.wav").string());
    EXPECT_FALSE(store.settleTimerRunning());
}

TEST_F(CaptureFixture, WithoutAWatchTheRestOfTheStoreStillWorks) {
    fs::remove_all(recordings);
    tl::test::writeText(recordings, "a file where the Recordings folder should be");
    tl::SessionStore store;
    store.start();
    EXPECT_FALSE(store.isWatching());
    EXPECT_EQ(store.summary()["captures"], 0);
    EXPECT_TRUE(store.appendJournal("still here", "vessa"));
}
