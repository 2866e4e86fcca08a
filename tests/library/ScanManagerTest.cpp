#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "library/scan/FolderScanManager.h"
#include "platform/Queue.h"
#include "ScanFixtures.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
namespace fs = std::filesystem;

namespace {

struct RecordingDelegate : FolderScanManagerDelegate {
    std::vector<FolderScanState> states;
    std::vector<std::vector<fs::path>> batches;
    std::function<void()> onBatch;
    std::function<void()> onScanning;

    void folderScanStateDidChange(FolderScanState state, const fs::path&, bool) override {
        states.push_back(state);
        if (state == FolderScanState::scanning && onScanning) onScanning();
    }
    void folderScanDidFindFiles(const std::vector<fs::path>& files, const fs::path&) override {
        batches.push_back(files);
        if (onBatch) onBatch();
    }
    std::vector<fs::path> delivered() const {
        std::vector<fs::path> all;
        for (const auto& batch : batches) all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }
    size_t largestBatch() const {
        size_t most = 0;
        for (const auto& batch : batches) most = std::max(most, batch.size());
        return most;
    }
};

bool waitForState(FolderScanManager& manager, const fs::path& root, FolderScanState state) {
    return runMainQueueUntil(
        [&] {
            auto job = manager.job(root);
            return job && job->state == state;
        },
        std::chrono::seconds(20));
}

std::set<std::string> relativeSet(const std::vector<fs::path>& files, const fs::path& root) {
    std::set<std::string> out;
    for (const auto& file : files) out.insert(file.lexically_relative(root).string());
    return out;
}

// Folders of `perFolder` sound files each, so the walk has many steps.
std::set<std::string> makeWideTree(const fs::path& root, int folders, int perFolder) {
    std::set<std::string> names;
    for (int f = 0; f < folders; ++f)
        for (int i = 0; i < perFolder; ++i) {
            const std::string name = "d" + std::to_string(f) + "/s" + std::to_string(i) + ".wav";
            writeBytes(root / name, 64);
            names.insert(name);
        }
    return names;
}

}  // namespace

TEST(FolderScanManager, CollectsSoundAndMidiFilesByNameAndReportsCompleted) {
    TempFolder tree;
    const fs::path root = tree.path();
    writeBytes(root / "Take.WAV", 100);
    writeBytes(root / "short.wav", 47);
    writeBytes(root / "exact.wav", 48);
    writeBytes(root / "notes.txt", 100);
    writeBytes(root / "noext", 100);
    writeBytes(root / ".hidden.wav", 100);
    writeBytes(root / ".stash" / "inside.wav", 100);
    writeBytes(root / "song.mid", 100);
    writeBytes(root / "sub" / "deep" / "kick.aif", 100);
    writeBytes(root / "Pack.app" / "in.wav", 100);
    writeBytes(root / "line\nbreak.flac", 100);
    writeBytes(root / "bad\xff.ogg", 100);
    fs::create_symlink(root / "exact.wav", root / "link.wav");
    fs::create_directory_symlink(root / "sub", root / "linkedSub");
    fs::create_directory_symlink(root, root / "sub" / "loop");
    // Named as sounds, but nothing a reader could open.
    makeNamedPipe(root / "pipe.wav");
    makeSocketFile(root / "socket.wav");
    fs::create_symlink("/dev/zero", root / "zero.wav");

    FolderScanManager manager([](const fs::path&) { return false; });
    RecordingDelegate delegate;
    manager.delegate = &delegate;
    nlohmann::json status;
    delegate.onScanning = [&] { status = manager.statusReport().value_or(nlohmann::json()); };
    manager.startScan(root / "sub" / "..");
    ASSERT_TRUE(waitForState(manager, root, FolderScanState::completed));

    const std::set<std::string> expected{"Take.WAV", "exact.wav", "song.mid", "sub/deep/kick.aif",
                                         "line\nbreak.flac", "bad\xff.ogg"};
    EXPECT_EQ(relativeSet(delegate.delivered(), root), expected);
    EXPECT_EQ(delegate.delivered().size(), expected.size());
    EXPECT_EQ(manager.activateRoot(root, false), manager.job(root)->foundFiles());
    EXPECT_EQ(delegate.states, (std::vector<FolderScanState>{FolderScanState::scanning, FolderScanState::completed,
                                                             FolderScanState::completed}));
    EXPECT_EQ(status, (nlohmann::json{{"running", true}, {"folder", root.filename().string()}, {"network", false},
                                      {"files", 0}, {"folders_left", 1}}));

    // A completed root is not walked again: the delegate hears completed at once.
    delegate.batches.clear();
    manager.startScan(root);
    EXPECT_EQ(delegate.states.back(), FolderScanState::completed);
    EXPECT_FALSE(manager.currentlyScanningRoot());
    EXPECT_FALSE(manager.statusReport());
    drainMainQueue();
    EXPECT_TRUE(delegate.batches.empty());
}

TEST(FolderScanManager, ActivatingWithoutAWalkMakesAnIdleJob) {
    TempFolder tree;
    writeBytes(tree / "a.wav", 100);
    FolderScanManager manager([](const fs::path&) { return false; });
    EXPECT_TRUE(manager.activateRoot(tree.path(), false).empty());
    ASSERT_TRUE(manager.job(tree.path()));
    EXPECT_EQ(manager.job(tree.path())->state, FolderScanState::notStarted);
    EXPECT_FALSE(manager.currentlyScanningRoot());
    EXPECT_FALSE(manager.statusReport());
}

TEST(FolderScanManager, BatchesStayWithinTheirLimitOnNetworkAndLocalVolumes) {
    TempFolder tree;
    const auto expected = makeWideTree(tree.path(), 6, 130);
    writeBytes(tree / "big" / "x", 1);
    for (int i = 0; i < 1100; ++i) writeBytes(tree / "big" / ("b" + std::to_string(i) + ".mid"), 64);

    struct Case {
        bool network;
        size_t limit;
    };
    for (const Case c : {Case{true, 50}, Case{false, 500}}) {
        SCOPED_TRACE(c.network ? "network" : "local");
        FolderScanManager manager([&](const fs::path&) { return c.network; });
        RecordingDelegate delegate;
        manager.delegate = &delegate;
        manager.startScan(tree.path());
        ASSERT_TRUE(waitForState(manager, tree.path(), FolderScanState::completed));
        EXPECT_LE(delegate.largestBatch(), c.limit);
        EXPECT_EQ(delegate.delivered().size(), expected.size() + 1100);
    }
}

TEST(FolderScanManager, APausedWalkContinuesWithoutRecordingAnythingTwice) {
    TempFolder tree;
    const auto expected = makeWideTree(tree.path(), 40, 30);
    FolderScanManager manager([](const fs::path&) { return true; });  // small batches, many hand-overs
    RecordingDelegate delegate;
    manager.delegate = &delegate;
    int pauses = 0;
    delegate.onBatch = [&] {
        if (pauses++ < 3) manager.pauseActiveScan();  // mid-folder: the folder is listed again
    };
    manager.startScan(tree.path());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(runMainQueueUntil([&] { return !manager.currentlyScanningRoot(); }, std::chrono::seconds(20)));
        EXPECT_EQ(manager.job(tree.path())->state, FolderScanState::paused);
        manager.startScan(tree.path());  // at once, while the cancelled walk may still be ending
    }
    ASSERT_TRUE(waitForState(manager, tree.path(), FolderScanState::completed));
    // The ends of the cancelled walks must not have marked the new walk paused afterwards.
    drainMainQueue();
    EXPECT_EQ(manager.job(tree.path())->state, FolderScanState::completed);
    const auto delivered = delegate.delivered();
    EXPECT_EQ(delivered.size(), expected.size());
    EXPECT_EQ(relativeSet(delivered, tree.path()), expected);
    EXPECT_EQ(manager.job(tree.path())->foundFiles(), delivered);
}

TEST(FolderScanManager, KeepsSixteenJobsDroppingCompletedOnesButNeverIdleOnes) {
    TempFolder base;
    std::vector<fs::path> roots;
    for (int i = 0; i < 17; ++i) {
        roots.push_back(base / ("r" + std::to_string(i)));
        writeBytes(roots.back() / "a.wav", 100);
    }
    FolderScanManager manager([](const fs::path&) { return false; });
    for (int i = 0; i < 16; ++i) {
        manager.startScan(roots[i]);
        ASSERT_TRUE(waitForState(manager, roots[i], FolderScanState::completed));
    }
    manager.activateRoot(roots[16], false);
    EXPECT_EQ(manager.jobCount(), 16u);
    EXPECT_TRUE(manager.job(roots[16]));

    FolderScanManager idle([](const fs::path&) { return false; });
    for (const auto& root : roots) idle.activateRoot(root, false);
    EXPECT_EQ(idle.jobCount(), 17u);
}

TEST(FolderScanManager, ARescanOfAnUnchangedTreeTakesEveryFolderFromTheCache) {
    TempFolder tree;
    makeWideTree(tree.path(), 4, 3);
    FolderScanManager manager([](const fs::path&) { return false; });
    manager.startScan(tree.path());
    ASSERT_TRUE(waitForState(manager, tree.path(), FolderScanState::completed));
    manager.forgetJob(tree.path());
    EXPECT_FALSE(manager.job(tree.path()));

    testing::internal::CaptureStderr();
    manager.startScan(tree.path());
    const bool done = waitForState(manager, tree.path(), FolderScanState::completed);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_NE(log.find("files=12 cache=100% (5/0) avgList=0ms"), std::string::npos) << log;
    EXPECT_EQ(manager.job(tree.path())->foundFileCount(), 12u);
}

TEST(FolderScanManager, QuitPausesTheRunningWalk) {
    TempFolder tree;
    makeWideTree(tree.path(), 30, 20);
    auto& manager = FolderScanManager::shared();
    RecordingDelegate delegate;
    manager.delegate = &delegate;
    delegate.onBatch = [] { ScanQuit::cancelScans(); };
    manager.startScan(tree.path());
    ASSERT_TRUE(runMainQueueUntil([&] { return delegate.states.size() >= 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(delegate.states, (std::vector<FolderScanState>{FolderScanState::scanning, FolderScanState::paused,
                                                             FolderScanState::paused}));
    EXPECT_FALSE(manager.currentlyScanningRoot());
    manager.delegate = nullptr;
}

TEST(FolderScanManager, PassesOverFoldersItCannotRead) {
    OpenTempFolder tree;
    writeBytes(tree.path() / "open" / "a.wav", 100);
    writeBytes(tree.path() / "closed" / "b.wav", 100);
    writeBytes(tree.path() / "z.wav", 100);
    fs::permissions(tree.path() / "open", fs::perms(0755));
    fs::permissions(tree.path() / "closed", fs::perms(0));
    auto look = [&] {
        FolderScanManager manager([](const fs::path&) { return false; });
        manager.startScan(tree.path());
        std::string out;
        if (!waitForState(manager, tree.path(), FolderScanState::completed)) return std::string("timeout");
        for (const auto& name : relativeSet(manager.job(tree.path())->foundFiles(), tree.path())) out += name + "|";
        return out;
    };
    const auto out = ::geteuid() == 0 ? outputAsNobody(look) : std::optional<std::string>(look());
    if (!out) GTEST_SKIP() << "could not drop root to make a folder unreadable";
    EXPECT_EQ(*out, "open/a.wav|z.wav|");
}

TEST(FolderScanManager, ARootThatDisappearsPausesTheWalkWhichContinuesOnceItIsBack) {
    TempFolder base;
    const fs::path root = base / "root", away = base / "away";
    std::set<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        writeBytes(root / ("s" + std::to_string(i) + ".wav"), 64);
        expected.insert("s" + std::to_string(i) + ".wav");
    }
    writeBytes(root / "sub" / "deep.wav", 64);
    expected.insert("sub/deep.wav");

    FolderScanManager manager([](const fs::path&) { return true; });  // batches of 50: one arrives mid-listing
    RecordingDelegate delegate;
    manager.delegate = &delegate;
    bool moved = false;
    delegate.onBatch = [&] {
        if (!moved) fs::rename(root, away);
        moved = true;
    };
    manager.startScan(root);
    ASSERT_TRUE(waitForState(manager, root, FolderScanState::paused));
    EXPECT_EQ(delegate.states, (std::vector<FolderScanState>{FolderScanState::scanning, FolderScanState::paused}));
    const auto queue = manager.job(root)->remainingDirectories();
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.front(), root);  // the folder being listed goes back to the front

    fs::rename(away, root);
    manager.startScan(root);
    ASSERT_TRUE(waitForState(manager, root, FolderScanState::completed));
    EXPECT_EQ(delegate.delivered().size(), expected.size());
    EXPECT_EQ(relativeSet(delegate.delivered(), root), expected);
}
