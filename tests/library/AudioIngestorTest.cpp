#include <gtest/gtest.h>

#include <chrono>

#include "ClassifierFixtures.h"
#include "foundation/Settings.h"
#include "library/AudioIngestor.h"
#include "library/AudioMLItem.h"
#include "library/SampleMemoryBudget.h"
#include "platform/Defaults.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Queue.h"
#include "support/SpecialFiles.h"

namespace tl {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::ScopedResources;
using test::TempFolder;

// Records the driver's reports in arrival order; may act on the first item.
struct Recorder : AudioIngestorDelegate {
    std::vector<std::string> events;  // "start", "complete", or the item's file name
    std::vector<std::shared_ptr<AudioMLItem>> items;
    int starts = 0, completes = 0;
    bool offMain = false;
    std::function<void(AudioIngestor&)> onFirstItem;

    void audioIngestorDidStart(AudioIngestor&) override {
        offMain |= !isMainThread();
        ++starts;
        events.push_back("start");
    }
    void audioIngestor(AudioIngestor& ingestor, std::shared_ptr<AudioMLItem> item) override {
        offMain |= !isMainThread();
        events.push_back(item->url->filename().string());
        items.push_back(item);
        if (items.size() == 1 && onFirstItem) onFirstItem(ingestor);
    }
    void audioIngestorDidComplete(AudioIngestor&) override {
        offMain |= !isMainThread();
        ++completes;
        events.push_back("complete");
    }
    std::vector<std::string> itemNames() const {
        std::vector<std::string> names;
        for (const auto& i : items) names.push_back(i->url->filename().string());
        return names;
    }
};

struct Driver {
    std::shared_ptr<AudioIngestor> ingestor = AudioIngestor::make();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    Driver() { ingestor->setDelegate(recorder); }
    // Runs the main queue until `completes` completions and `items` items, then a little longer so
    // that anything extra would show.
    bool settle(int completes, size_t items = 0) {
        const bool done = runMainQueueUntil(
            [&] { return recorder->completes >= completes && recorder->items.size() >= items; }, 20s);
        runMainQueueUntil([] { return false; }, 150ms);
        return done;
    }
};

fs::path sound(const fs::path& path, float seconds = 0.5f) {
    return test::writeSound(path, 16000, 1, 16, uint32_t(16000 * seconds), test::sine(440, 16000));
}

class AudioIngestorTest : public testing::Test {
protected:
    TempFolder folder;
    ScopedResources resources{folder / "res"};
    void SetUp() override {
        fs::create_directories(folder / "res");
        test::writeDenseModel(folder / "res", {"Tone", "Other"}, [](size_t, size_t) { return 0.0f; }, {1, 0});
    }
};

TEST_F(AudioIngestorTest, ListsAreClassifiedInOrderAndFoldersAfterTheListThatMetThem) {
    const auto a = sound(folder / "A.wav"), d = sound(folder / "D.wav");
    fs::create_directories(folder / "F");
    sound(folder / "F" / "B.wav");
    sound(folder / "F" / "C.wav");
    // B and C come in the order the folder is enumerated.
    std::vector<std::string> inFolder;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "F")) inFolder.push_back(entry.path().filename().string());

    Driver driver;
    driver.ingestor->classifyWithPathnames({a.string(), (folder / "F").string(), d.string()});
    ASSERT_TRUE(driver.settle(1, 4));
    std::vector<std::string> expected{"A.wav", "D.wav"};
    expected.insert(expected.end(), inFolder.begin(), inFolder.end());
    EXPECT_EQ(driver.recorder->itemNames(), expected);
    EXPECT_EQ(driver.recorder->starts, 2);
    EXPECT_EQ(driver.recorder->completes, 1);
    EXPECT_FALSE(driver.recorder->offMain);
    // Pitches are guessed while "guessFrequencyOnIgestion" is absent.
    for (const auto& item : driver.recorder->items) {
        EXPECT_EQ(item->category, "Tone");
        ASSERT_TRUE(item->primaryFrequency);
        EXPECT_NEAR(*item->primaryFrequency, 440, 5);
    }
}

TEST_F(AudioIngestorTest, ManyFilesComeBackInListOrderFromTheParallelWorkers) {
    std::vector<std::string> paths, names;
    for (int i = 0; i < 60; ++i) {
        // Lengths vary so that workers finish out of order.
        const std::string name = "s" + std::to_string(i) + ".wav";
        paths.push_back(sound(folder / name, 0.2f + float((i * 7) % 5) * 0.4f).string());
        names.push_back(name);
    }
    Defaults::standard().setBool("guessFrequencyOnIgestion", false);
    Driver driver;
    driver.ingestor->classifyWithPathnames(paths);
    ASSERT_TRUE(driver.settle(1, 60));
    EXPECT_EQ(driver.recorder->itemNames(), names);
    for (const auto& item : driver.recorder->items) EXPECT_FALSE(item->primaryFrequency);
}

TEST_F(AudioIngestorTest, EmptyListsAndFoldersOfHiddenOrEmptyEntriesStartOnceAndCompleteOnce) {
    fs::create_directories(folder / "G" / "empty");
    fs::create_directories(folder / "G" / ".hidden");
    sound(folder / "G" / ".secret.wav");
    sound(folder / "G" / ".hidden" / "inside.wav");
    const struct { const char* name; std::vector<std::string> list; } cases[] = {
        {"empty list", {}},
        {"hidden and empty entries only", {(folder / "G").string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Driver driver;
        driver.ingestor->classifyWithPathnames(c.list);
        ASSERT_TRUE(driver.settle(1));
        EXPECT_EQ(driver.recorder->events, (std::vector<std::string>{"start", "complete"}));
    }
}

TEST_F(AudioIngestorTest, NonAudioFilesInAFolderYieldNoItemAndNoLine) {
    fs::create_directories(folder / "H");
    test::writeText(folder / "H" / "readme.txt", "words");
    sound(folder / "H" / "tone.wav");
    Driver driver;
    testing::internal::CaptureStdout();
    driver.ingestor->scanFolderWithFolder(folder / "H");
    ASSERT_TRUE(driver.settle(1, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(driver.recorder->itemNames(), std::vector<std::string>{"tone.wav"});
    EXPECT_EQ(driver.recorder->starts, 1);
}

// Items are handed over in list order, so one reader waiting on a pipe used to stall the whole
// batch, and a stop could not end it.
TEST_F(AudioIngestorTest, PipesSocketsAndDeviceLinksAmongSoundsArePassedOverAndTheBatchCompletes) {
    const fs::path mixed = folder / "mixed";
    fs::create_directories(mixed);
    sound(mixed / "a.wav");
    test::makeNamedPipe(mixed / "b.wav");
    test::makeSocketFile(mixed / "c.wav");
    fs::create_symlink("/dev/zero", mixed / "d.wav");
    sound(mixed / "e.wav");
    fs::create_symlink(mixed / "e.wav", mixed / "f.wav");  // a link to a sound is still a sound
    const std::vector<std::string> sounds{"a.wav", "e.wav", "f.wav"};
    const struct {
        const char* name;
        std::function<void(AudioIngestor&)> start;
    } ways[] = {
        {"a list", [&](AudioIngestor& i) {
             std::vector<std::string> list;
             for (const char* n : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"}) list.push_back((mixed / n).string());
             i.classifyWithPathnames(list);
         }},
        {"a folder scan", [&](AudioIngestor& i) { i.scanFolderWithFolder(mixed); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        Driver driver;
        testing::internal::CaptureStdout();
        way.start(*driver.ingestor);
        const bool completed = driver.settle(1, sounds.size());
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(completed) << "the batch did not complete";
        auto names = driver.recorder->itemNames();
        std::sort(names.begin(), names.end());  // a folder scan lists in the file system's order
        EXPECT_EQ(names, sounds);
        EXPECT_EQ(printed, "") << "the passed-over entries were tried";
    }
}

TEST_F(AudioIngestorTest, StopEndsTheBatchAfterTheFileInHandUntilReset) {
    AudioIngestor::setWorkerCountForTesting(1);
    std::vector<std::string> paths;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back("s" + std::to_string(i) + ".wav");
        paths.push_back(sound(folder / names.back(), 10).string());
    }
    Driver driver;
    driver.recorder->onFirstItem = [](AudioIngestor& ingestor) { ingestor.stop(); };
    driver.ingestor->classifyWithPathnames(paths);
    driver.ingestor->scanFolderWithFolder(folder.path());  // waiting: dropped by the stop
    ASSERT_TRUE(driver.settle(1));
    const size_t reported = driver.recorder->items.size();
    EXPECT_GE(reported, 1u);
    EXPECT_LT(reported, paths.size()) << "the batch went on after the stop";
    // Whatever came is the start of the list, in order.
    EXPECT_EQ(driver.recorder->itemNames(), std::vector<std::string>(names.begin(), names.begin() + long(reported)));
    EXPECT_EQ(driver.recorder->starts, 1);
    EXPECT_TRUE(driver.ingestor->queueStopRequested());

    // Still stopped: a new list only starts and completes.
    driver.ingestor->classifyWithPathnames({paths[0]});
    ASSERT_TRUE(driver.settle(2));
    EXPECT_EQ(driver.recorder->items.size(), reported);
    EXPECT_EQ(driver.recorder->starts, 2);

    driver.ingestor->resetAnalysis();
    driver.ingestor->classifyWithPathnames({paths[0]});
    ASSERT_TRUE(driver.settle(3, reported + 1));
    EXPECT_EQ(driver.recorder->items.back()->url, paths[0]);
}

TEST_F(AudioIngestorTest, LongFilesGetTheUnclassifiedFinderTagWhenTaggingIsOn) {
    const auto path = sound(folder / "long.wav", 3);
    if (!ExtendedAttributes::supportsUserAttributes(path)) GTEST_SKIP() << "no user attributes here";
    Settings::setAutomaticallyAddFinderTags(true);
    Settings::setFileClassificationDurationUpperBound(2);
    const auto tagged = sound(folder / "short.wav", 1);
    Driver driver;
    driver.ingestor->classifyWithPathnames({path.string(), tagged.string()});
    ASSERT_TRUE(driver.settle(1, 2));
    EXPECT_EQ(AudioMLItem::finderTagNames(path), std::vector<std::string>{"Unclassified"});
    EXPECT_EQ(AudioMLItem::finderTagNames(tagged), std::vector<std::string>{"Tone"});
}

TEST_F(AudioIngestorTest, WorkersTogetherHoldNoMoreDecodedAudioThanTheBudget) {
    // Each file: 16,000 mono frames, reserved as its samples and two 16 kHz mono copies.
    constexpr uint64_t perFile = 16000 * 3 * sizeof(float);
    auto& budget = SampleMemoryBudget::classification();
    const uint64_t shipped = budget.limit();
    struct Case { const char* name; uint64_t limit; uint64_t mostHeld; };
    const Case cases[] = {
        {"room for two and a half files", perFile * 5 / 2, perFile * 2},
        {"every file larger than the budget runs alone", perFile / 2, perFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioIngestor::setWorkerCountForTesting(8);
        budget.setLimitForTesting(c.limit);
        std::vector<std::string> paths, names;
        for (int i = 0; i < 12; ++i) {
            names.push_back(std::string(c.limit < perFile ? "a" : "b") + std::to_string(i) + ".wav");
            paths.push_back(sound(folder / names.back(), 1).string());
        }
        Driver driver;
        driver.ingestor->classifyWithPathnames(paths);
        ASSERT_TRUE(driver.settle(1, paths.size()));
        EXPECT_EQ(driver.recorder->itemNames(), names);
        EXPECT_LE(budget.peakHeld(), c.mostHeld);
        EXPECT_GE(budget.peakHeld(), perFile);
    }
    budget.setLimitForTesting(shipped);
}

}  // namespace
}  // namespace tl
