#include <gtest/gtest.h>

#include <chrono>

#include "foundation/Settings.h"
#include "library/AudioMLItem.h"
#include "library/AudioMLItemSerialized.h"
#include "LibraryFixtures.h"
#include "metadata/TagStore.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Counts the load notifications of one item.
struct LoadWatcher {
    explicit LoadWatcher(const std::shared_ptr<AudioMLItem>& item)
        : observation(NotificationCenter::shared().observe(AudioMLItem::didLoadMetadataNotification,
                                                           [this, item](const Notification& n) {
                                                               EXPECT_TRUE(isMainThread());
                                                               auto posted = std::any_cast<std::shared_ptr<AudioMLItem>>(
                                                                   n.userInfo.at("item"));
                                                               if (posted == item) ++count;
                                                           })) {}
    bool waitFor(int expected) {
        return runMainQueueUntil([&] { return count >= expected; }, 10s);
    }
    int count = 0;
    Observation observation;
};

AudioFileFormat format(double rate, uint32_t channels) {
    AudioFileFormat f;
    f.sampleRate = rate;
    f.channelCount = channels;
    return f;
}

}  // namespace

TEST(AudioMLItem, EachConstructorSetsOnlyItsFields) {
    const AudioMLItem classified(fs::path("/s/kick.wav"), format(48000, 2), 1.5, "Drums: Kick", 0.8);
    EXPECT_EQ(classified.url, fs::path("/s/kick.wav"));
    EXPECT_EQ(classified.sampleRate(), 48000);
    EXPECT_EQ(classified.channels(), 2u);
    EXPECT_EQ(classified.duration, 1.5);
    EXPECT_EQ(classified.category, "Drums: Kick");
    EXPECT_EQ(classified.probability, 0.8);
    EXPECT_FALSE(classified.collection || classified.overrideCategory || classified.didLoadMetadata ||
                 classified.isLoadingMetadata || classified.accessFailed);
    EXPECT_FALSE(classified.secondaryCategory || classified.primaryFrequency || classified.embeddedMetadata ||
                 classified.fileAttributes || classified.descriptors);
    EXPECT_EQ(classified.metadataType, AudioMetadataFormat::plain);

    const AudioMLItem stored(AudioMLItem::ForSerialized{}, fs::path("/s/bass.wav"), true, true, "Bass: Synthesizer",
                             0.91, "Keys: Piano", 0.04, 55.1);
    EXPECT_TRUE(stored.collection);
    EXPECT_TRUE(stored.overrideCategory);
    EXPECT_EQ(stored.secondaryCategory, "Keys: Piano");
    EXPECT_EQ(stored.secondaryProbability, 0.04);
    EXPECT_EQ(stored.primaryFrequency, 55.1);
    EXPECT_FALSE(stored.audioFormat);
    EXPECT_EQ(stored.duration, 0);

    const AudioMLItem listed(AudioMLItem::ForCSV{}, fs::path("/s/pad.wav"), "Pad");
    EXPECT_EQ(listed.category, "Pad");
    EXPECT_EQ(listed.probability, 0);
    EXPECT_FALSE(listed.collection || listed.secondaryCategory || listed.audioFormat);
}

TEST(AudioMLItem, OverridesKeepTheModelsFirstAnswerAsSecondGuess) {
    AudioMLItem item(AudioMLItem::ForSerialized{}, fs::path("/s/x.wav"), false, false, "kick", 0.8, "snare", 0.1,
                     std::nullopt);
    item.setOverrideCategory("clap");
    EXPECT_EQ(item.category, "clap");
    EXPECT_EQ(item.probability, 1.0);
    EXPECT_EQ(item.secondaryCategory, "kick");
    EXPECT_EQ(item.secondaryProbability, 0.8);
    EXPECT_TRUE(item.overrideCategory);
    item.setOverrideCategory("hat");
    EXPECT_EQ(item.category, "hat");
    EXPECT_EQ(item.secondaryCategory, "kick");
    EXPECT_EQ(item.secondaryProbability, 0.8);
}

TEST(AudioMLItem, SecondsStringIsAClockTextRoundedUpToTheMillisecond) {
    const std::pair<double, const char*> cases[] = {
        {0, "00:00.000"},          {61.5, "01:01.500"},      {3725.25, "01:02:05.250"},
        {1.0004, "00:01.001"},     {59.9999, "00:59.999"},   {90000, "01:00:00.000"},
        {-3, "00:00.000"},         {std::numeric_limits<double>::infinity(), "00:00.000"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00.000"},
    };
    for (const auto& [seconds, text] : cases) {
        AudioMLItem item(AudioMLItem::ForCSV{}, std::nullopt, "x");
        item.duration = seconds;
        EXPECT_EQ(item.secondsString(), text) << seconds;
    }
}

TEST(AudioMLItem, DisplayTextsOfCategoryPathTagsAndMetadata) {
    AudioMLItem none(AudioMLItem::ForSerialized{}, std::nullopt, false, false, std::nullopt, 0, std::nullopt, 0,
                     std::nullopt);
    EXPECT_EQ(none.lithDescription(), "");
    EXPECT_EQ(none.formattedFolderPath(), "");
    EXPECT_FALSE(none.name());
    EXPECT_FALSE(none.pathname());
    EXPECT_EQ(none.tagsJoined(), "");
    EXPECT_EQ(none.embeddedDescription(), "--");
    EXPECT_EQ(none.modifiedDate(), AudioMLItem::distantPast());

    AudioMLItem item(AudioMLItem::ForSerialized{}, fs::path("/Sounds/Drums/Kicks/k1.wav"), false, false, "kick", 0.9,
                     "snare", 0.1, std::nullopt);
    EXPECT_EQ(item.formattedFolderPath(), "Kicks - /Sounds/Drums");
    EXPECT_EQ(item.name(), "k1.wav");
    Settings::setShowSecondGuesses(true);
    EXPECT_EQ(item.lithDescription(), "kick (snare)");
    item.secondaryCategory = "";
    EXPECT_EQ(item.lithDescription(), "kick");
    item.secondaryCategory = "snare";
    Settings::setShowSecondGuesses(false);
    EXPECT_EQ(item.lithDescription(), "kick");

    item.setPathname(std::nullopt);
    EXPECT_EQ(item.pathname(), "/Sounds/Drums/Kicks/k1.wav");
    EXPECT_EQ(item.tagsJoined(), "");
    EXPECT_EQ(item.tagsText(), "");
    TagStore::shared().setTags({"kick", "dark"}, {"/Sounds/Drums/Kicks/k1.wav"});
    EXPECT_EQ(item.tagsJoined(), "|kick|dark|");
    EXPECT_EQ(item.tagsText(), "kick, dark");
    EXPECT_EQ(item.valueForKey("tagsJoined"), "|kick|dark|");

    struct Case {
        AudioMetadataFormat kind;
        nlohmann::json fields;
        const char* text;
    };
    const Case cases[] = {
        {AudioMetadataFormat::sndm, {{"Category", "FX"}}, "FX"},
        {AudioMetadataFormat::sndm, {{"Description", "Boom"}, {"Instrument", "Drums"}}, "Boom: Drums"},
        {AudioMetadataFormat::appleLoop, {{"Descriptors", "Dry"}, {"Instrument Name", 3}}, "Dry"},
        {AudioMetadataFormat::acidLoop, {{"Description", "x"}}, ""},
        {AudioMetadataFormat::broadcastWave, {{"Description", "Door"}}, "Door"},
        {AudioMetadataFormat::aacMPEG, {{"Description", "Door"}}, "--"},
    };
    for (const auto& c : cases) {
        item.metadataType = c.kind;
        item.embeddedMetadata = c.fields;
        EXPECT_EQ(item.embeddedDescription(), c.text) << c.fields.dump();
    }
}

TEST(AudioMLItem, LoadsMetadataOnceInTheBackgroundAndAnnouncesItOnTheMainThread) {
    TempFolder folder;
    // 8,000 frames of 16-bit mono at 16 kHz: half a second.
    const auto path = px::test::writeFile(folder / "door.wav",
                                          px::test::wav({{"bext", bextBody("Door slam", "Field Kit")}}, {}, 16000,
                                                        px::test::pcmFormat(1, 16000, 16)));
    auto item = std::make_shared<AudioMLItem>(path, std::nullopt, 0, "FX", 0.5);
    LoadWatcher watcher(item);
    item->loadMetadataIfNeeded();
    EXPECT_TRUE(item->isLoadingMetadata);
    item->loadMetadataIfNeeded();  // in flight: no second read
    ASSERT_TRUE(watcher.waitFor(1));
    EXPECT_FALSE(item->isLoadingMetadata);
    EXPECT_TRUE(item->didLoadMetadata);
    EXPECT_FALSE(item->accessFailed);
    EXPECT_EQ(item->metadataType, AudioMetadataFormat::broadcastWave);
    EXPECT_EQ(item->embeddedDescription(), "Door slam");
    ASSERT_TRUE(item->fileAttributes);
    EXPECT_EQ(item->fileAttributes->size, fs::file_size(path));
    EXPECT_EQ(item->modifiedDate(), item->fileAttributes->modificationDate);
    EXPECT_EQ(item->sampleRate(), 16000);
    EXPECT_EQ(item->channels(), 1u);
    EXPECT_DOUBLE_EQ(item->duration, 0.5);

    item->loadMetadataIfNeeded();  // done: never read again
    EXPECT_FALSE(item->isLoadingMetadata);
    runMainQueueUntil([] { return false; }, 200ms);
    EXPECT_EQ(watcher.count, 1);
}

TEST(AudioMLItem, AnUnreadableFileMarksAccessFailedAndIsReadAgainNextTime) {
    TempFolder folder;
    auto item = std::make_shared<AudioMLItem>(folder / "gone.wav", format(44100, 2), 2.0, "FX", 0.5);
    LoadWatcher watcher(item);
    item->loadMetadataIfNeeded();
    ASSERT_TRUE(watcher.waitFor(1));
    EXPECT_TRUE(item->accessFailed);
    EXPECT_FALSE(item->didLoadMetadata);
    EXPECT_FALSE(item->fileAttributes);
    EXPECT_EQ(item->duration, 2.0);  // as given

    item->loadMetadataIfNeeded();
    EXPECT_TRUE(watcher.waitFor(2));
    EXPECT_TRUE(item->accessFailed);

    auto noURL = std::make_shared<AudioMLItem>(AudioMLItem::ForCSV{}, std::nullopt, "x");
    LoadWatcher none(noURL);
    noURL->loadMetadataIfNeeded();
    EXPECT_FALSE(noURL->isLoadingMetadata);
    runMainQueueUntil([] { return false; }, 200ms);
    EXPECT_EQ(none.count, 0);
}

TEST(AudioMLItem, AFileOnANetworkVolumeIsNotOpenedForItsFormat) {
    TempFolder folder;
    const auto path = px::test::writeFile(folder / "remote.wav", px::test::wav({}, {}, 4000));
    std::vector<fs::path> asked;
    AudioMLItem::setLocalVolumeTestForTesting([&](const fs::path& p) {
        asked.push_back(p);
        return false;
    });
    auto item = std::make_shared<AudioMLItem>(path, std::nullopt, 7.0, "FX", 0.5);
    LoadWatcher watcher(item);
    item->loadMetadataIfNeeded();
    ASSERT_TRUE(watcher.waitFor(1));
    AudioMLItem::setLocalVolumeTestForTesting(nullptr);
    EXPECT_EQ(asked, std::vector<fs::path>{path});
    EXPECT_TRUE(item->didLoadMetadata);  // the metadata is still read
    EXPECT_FALSE(item->audioFormat);
    EXPECT_EQ(item->duration, 7.0);
}

TEST(AudioMLItem, ModifiedDatePrefersTheLoadedAttributesAndRemembersTheOneItRead) {
    TempFolder folder;
    const auto path = px::test::writeFile(folder / "m.wav", px::test::wav());
    const auto stamp = [](int seconds) { return fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))); };
    fs::last_write_time(path, stamp(1'000'000'000));
    AudioMLItem item(path, std::nullopt, 0, "FX", 0.5);
    const AudioMLItem::Date first = item.modifiedDate();
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(first.time_since_epoch()).count(), 1'000'000'000);
    fs::last_write_time(path, stamp(1'100'000'000));
    EXPECT_EQ(item.modifiedDate(), first);  // read once, then remembered
    item.fileAttributes = AudioMLItem::FileAttributes{};
    item.fileAttributes->modificationDate = AudioMLItem::Date(std::chrono::seconds(5));
    EXPECT_EQ(item.modifiedDate(), AudioMLItem::Date(std::chrono::seconds(5)));
}

TEST(AudioMLItem, AddFinderTagAppendsOnlyANewTag) {
    TempFolder folder;
    const auto path = px::test::writeFile(folder / "t.wav", px::test::wav());
    if (!ExtendedAttributes::supportsUserAttributes(path)) GTEST_SKIP() << "no user attributes here";
    EXPECT_EQ(AudioMLItem::finderTagNames(path), std::vector<std::string>{});
    EXPECT_FALSE(AudioMLItem::finderTagNames(folder / "missing.wav"));
    ExtendedAttributes::setTags(path, {"Red"});
    AudioMLItem item(path, std::nullopt, 0, "Drums: Kick", 0.9);
    item.addFinderTag("Red");
    EXPECT_EQ(ExtendedAttributes::tags(path), std::vector<std::string>{"Red"});
    item.addFinderTag("Drums: Kick");
    EXPECT_EQ(ExtendedAttributes::tags(path), (std::vector<std::string>{"Red", "Drums: Kick"}));
}

TEST(AudioMLItemSerialized, CarriesTheStoredFieldsBothWays) {
    AudioMLItem none(AudioMLItem::ForCSV{}, std::nullopt, "x");
    EXPECT_FALSE(AudioMLItemSerialized::fromItem(none));

    AudioMLItem item(AudioMLItem::ForSerialized{}, fs::path("/s/b.wav"), true, false, "Bass", 0.9, std::nullopt, 0,
                     55.0);
    const auto stored = AudioMLItemSerialized::fromItem(item);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->overrideCategory, false);  // always present
    AudioMLItemSerialized absent = *stored;
    absent.overrideCategory.reset();
    const auto back = absent.makeItem();
    EXPECT_EQ(back->url, item.url);
    EXPECT_TRUE(back->collection);
    EXPECT_FALSE(back->overrideCategory);
    EXPECT_EQ(back->category, "Bass");
    EXPECT_EQ(back->primaryFrequency, 55.0);
    EXPECT_FALSE(back->didLoadMetadata);
}
