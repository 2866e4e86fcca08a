#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include "ClassifierFixtures.h"
#include "foundation/Settings.h"
#include "library/AudioMLClassifer.h"
#include "library/AudioMLItem.h"
#include "metadata/EmbeddingStore.h"
#include "ml/MultiArray.h"
#include "platform/Queue.h"

namespace tl {
namespace {

using namespace std::chrono_literals;
using test::ScopedResources;
using test::steady;
using test::TempFolder;
using test::writeSound;

// Collects what the classifier tells its delegate, and on which thread.
struct Recorder : AudioMLClassiferDelegate {
    std::vector<std::shared_ptr<AudioMLItem>> items;
    bool offMain = false;
    void audioMLClassifer(AudioMLClassifer&, std::shared_ptr<AudioMLItem> item) override {
        if (!isMainThread()) offMain = true;
        items.push_back(std::move(item));
    }
};

double sigmoid(double v) { return 1 / (1 + std::exp(-v)); }

TEST(AudioMLClassifer, CategoryListTakesEveryNonEmptyLineAfterTheHeaderWhole) {
    TempFolder folder;
    ScopedResources resources(folder.path());
    EXPECT_FALSE(AudioMLClassifer::tonalithModelCategories()) << "missing list gives nothing";
    // Appears later: looked for again.
    test::writeText(folder / "TonalithCategories.csv", "category\nDrums: Kick\n\nPad, warm \n");
    const auto list = AudioMLClassifer::tonalithModelCategories();
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<std::string>{"Drums: Kick", "Pad, warm "}));
    // Kept for the life of the process.
    test::writeText(folder / "TonalithCategories.csv", "category\nOther\n");
    EXPECT_EQ(*AudioMLClassifer::tonalithModelCategories(), *list);
}

TEST(AudioMLClassifer, AveragesEveryWindowPaddingOnlyAPartialLastOne) {
    TempFolder folder;
    ScopedResources resources(folder.path());
    test::writeLastSampleModel(folder.path());
    const double full = sigmoid(0.5), padded = 0.5;
    const struct {
        const char* name;
        double rate;
        uint32_t channels, bits, frames;
        double expected;  // mean of "Last" over the windows
    } cases[] = {
        {"31,200 samples at 16 kHz: two full windows", 16000, 1, 16, 31200, full},
        {"one sample more: a third, padded window", 16000, 1, 16, 31201, (2 * full + padded) / 3},
        {"10 s at 44.1 kHz stereo: ten full windows and one of 4,000 samples", 44100, 2, 24, 441000,
         (10 * full + padded) / 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = writeSound(folder / "sound.wav", c.rate, c.channels, c.bits, c.frames, steady(0.5f));
        AudioMLClassifer classifier;
        auto item = classifier.classify(path, false);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->category, "Last");
        EXPECT_NEAR(item->probability, c.expected, 1e-4);
        EXPECT_EQ(item->secondaryCategory, "Zero");
        EXPECT_NEAR(item->secondaryProbability, 1 - c.expected, 1e-4);
        ASSERT_TRUE(classifier.lastFullDistribution());
        EXPECT_NEAR(classifier.lastFullDistribution()->at("Last"), c.expected, 1e-4);
        EXPECT_DOUBLE_EQ(item->duration, c.frames / c.rate);
        ASSERT_TRUE(item->audioFormat);
        EXPECT_EQ(item->audioFormat->channelCount, c.channels);
        // The same walk without touching the instance's distribution.
        AudioMLClassifer scorer;
        const auto scores = scorer.categoryScores(path);
        ASSERT_TRUE(scores);
        EXPECT_NEAR(scores->at("Last"), c.expected, 1e-4);
        EXPECT_FALSE(scorer.lastFullDistribution());
        std::filesystem::remove(path);
    }
}

TEST(AudioMLClassifer, TiesGoToTheCategoryListedFirst) {
    TempFolder folder;
    ScopedResources resources(folder.path());
    // Every window answers Zebra 0.5, Apple 0.5, Never 0: a name order would pick Apple.
    test::writeDenseModel(folder.path(), {"Zebra", "Apple", "Never"}, [](size_t, size_t) { return 0.0f; }, {50, 50, -100});
    const auto path = writeSound(folder / "tie.wav", 16000, 1, 16, 16000, steady(0.25f));
    AudioMLClassifer classifier;
    auto item = classifier.classify(path, false);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->category, "Zebra");
    EXPECT_DOUBLE_EQ(item->probability, 0.5);
    EXPECT_EQ(item->secondaryCategory, "Apple");
    EXPECT_DOUBLE_EQ(item->secondaryProbability, 0.5);
    EXPECT_EQ(classifier.lastFullDistribution()->at("Never"), 0.0);
}

TEST(AudioMLClassifer, ClassifiesThroughTheFrontEndRemembersTheDistributionAndTellsTheDelegateOnMain) {
    TempFolder folder;
    ScopedResources resources(folder.path());
    test::writeFrontEndModel(folder.path());
    const auto path = writeSound(folder / "tone.wav", 44100, 2, 16, 44100, test::sine(441, 44100));
    auto recorder = std::make_shared<Recorder>();
    AudioMLClassifer classifier;
    classifier.setDelegate(recorder);
    auto item = classifier.classify(path, true);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->category, "Loud");
    EXPECT_GT(item->probability, 0.75);  // the second window holds only 400 samples of the tone
    EXPECT_EQ(item->secondaryCategory, "Quiet");
    EXPECT_EQ(item->url, path);
    EXPECT_EQ(item->sampleRate(), 44100);
    ASSERT_TRUE(item->primaryFrequency);
    EXPECT_NEAR(*item->primaryFrequency, 441, 5);
    EXPECT_TRUE(recorder->items.empty()) << "told asynchronously";
    ASSERT_TRUE(runMainQueueUntil([&] { return recorder->items.size() == 1; }, 2s));
    EXPECT_EQ(recorder->items[0], item);
    EXPECT_FALSE(recorder->offMain);
    // The averaged distribution is stored as the file's "classic" sound vector.
    ASSERT_TRUE(classifier.lastFullDistribution());
    EXPECT_EQ(EmbeddingStore::shared().vector(path.string(), "classic"),
              EmbeddingStore::shared().vectorFromScores(*classifier.lastFullDistribution()));

    // Silence sits at the floor of the front end, where the two categories meet.
    const auto silent = writeSound(folder / "silent.wav", 16000, 1, 16, 15600, steady(0));
    auto quiet = classifier.classify(silent, true);
    ASSERT_TRUE(quiet);
    EXPECT_NEAR(quiet->probability, 0.5, 1e-2);
    EXPECT_FALSE(quiet->primaryFrequency) << "no pitch in silence";
}

TEST(AudioMLClassifer, LongFilesAreUnclassifiedWithoutBeingRead) {
    TempFolder folder;
    ScopedResources resources(folder.path());
    test::writeLastSampleModel(folder.path());
    Settings::setFileClassificationDurationUpperBound(2);
    const auto path = writeSound(folder / "long.wav", 16000, 1, 16, 16000 * 3, test::sine(440, 16000));
    auto recorder = std::make_shared<Recorder>();
    AudioMLClassifer classifier;
    classifier.setDelegate(recorder);
    auto item = classifier.classify(path, true);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->category, "Unclassified");
    EXPECT_EQ(item->probability, 0);
    EXPECT_DOUBLE_EQ(item->duration, 3);
    EXPECT_FALSE(item->primaryFrequency);
    EXPECT_FALSE(classifier.lastFullDistribution());
    ASSERT_TRUE(runMainQueueUntil([&] { return recorder->items.size() == 1; }, 2s));

    // categoryScores keeps its own fixed bound of 120 s, whatever the setting.
    EXPECT_TRUE(classifier.categoryScores(path));
    Settings::setFileClassificationDurationUpperBound(1000);
    const auto longer = writeSound(folder / "longer.wav", 16000, 1, 16, 16000 * 121, steady(0.5f));
    EXPECT_FALSE(classifier.categoryScores(longer));
    EXPECT_TRUE(classifier.classify(longer, false));
}

TEST(AudioMLClassifer, FailuresReturnNothingAfterTheirLines) {
    TempFolder folder;
    ScopedResources resources(folder.path());
    test::writeLastSampleModel(folder.path());
    test::writeText(folder / "notes.txt", "not a sound");
    const struct {
        const char* name;
        std::filesystem::path path;
        std::string lines;
    } cases[] = {
        {"not audio: silent", folder / "notes.txt", ""},
        {"does not open", folder / "missing.wav", "Tonalith: error opening file " + (folder / "missing.wav").string() + "\n"},
        {"8 kHz", writeSound(folder / "low.wav", 8000, 1, 16, 8000, steady(0.5f)),
         "Tonalith: failed to read file: " + (folder / "low.wav").string() + "\n"},
        {"no frames, and not too large", writeSound(folder / "empty.wav", 44100, 1, 16, 0, steady(0)),
         "Tonalith: failed to read file: " + (folder / "empty.wav").string() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<Recorder>();
        AudioMLClassifer classifier;
        classifier.setDelegate(recorder);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(classifier.classify(c.path, false));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines);
        EXPECT_FALSE(classifier.categoryScores(c.path));
        runMainQueueUntil([] { return false; }, 50ms);
        EXPECT_TRUE(recorder->items.empty());
    }
}

TEST(AudioMLClassifer, WithoutItsModelEveryPredictionFails) {
    TempFolder folder;
    ScopedResources resources(folder.path());  // no model here
    const auto path = writeSound(folder / "short.wav", 16000, 1, 16, 16000, steady(0.5f));
    AudioMLClassifer classifier;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(classifier.classify(path, false));
    EXPECT_FALSE(classifier.classify(path, false));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Tonalith: Error calling prediction\nTonalith: analyze failed\n"
              "Tonalith: Error calling prediction\nTonalith: analyze failed\n");
    // Logged once, when the load was tried.
    EXPECT_EQ(err, "Tonalith: the sound model did not load: Tonalith.mlmodelc is not among the program's resources.\n");
    auto window = ml::MultiArray::make({15600}, ml::MultiArrayDataType::float32);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(classifier.categoryProbabilities(*window));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tonalith: Error calling prediction\n");
}

TEST(AudioMLClassifer, AnUnloadableModelIsLoggedWithItsReason) {
    TempFolder folder;
    ScopedResources resources(folder.path());
    test::writeLastSampleModel(folder.path());
    test::writeText(folder / "Tonalith.mlmodelc" / "weights.bin", "TLMW");
    const auto path = writeSound(folder / "short.wav", 16000, 1, 16, 16000, steady(0.5f));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AudioMLClassifer().classify(path, false));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Tonalith: the sound model did not load: The model file weights.bin is damaged: it ends inside the "
              "format version.\n");
}

}  // namespace
}  // namespace tl
