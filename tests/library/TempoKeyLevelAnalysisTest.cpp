#include "library/TempoKeyLevelAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "analysis/DescriptorStore.h"
#include "analysis/beats/BeatDetecting.h"
#include "audio/AudioFileFixtures.h"
#include "library/ListHostFixture.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using tl::AudioDescriptors;
using tl::TempoKeyLevelAnalysis;
using tl::test::ListHost;
using tl::test::numberedPaths;
namespace fs = std::filesystem;

namespace {

AudioDescriptors measured() {
    return {2.0, -1, -10, 9, 50, 20, 70, std::nullopt, std::nullopt, std::nullopt};
}

// A descriptor store in memory and measuring that counts what it was asked to do; paths in
// `unreadable` cannot be measured.
struct Analyses {
    std::mutex lock;
    std::map<std::string, AudioDescriptors> stored;
    std::vector<std::string> order;  // paths in the order they were stored
    std::set<std::string> unreadable;
    std::atomic<int> computed{0}, tempos{0}, keys{0}, decodes{0}, flushes{0};
    std::optional<tl::KeyDetector::Result> key = tl::KeyDetector::Result{3, false, 0.87654};

    TempoKeyLevelAnalysis::Services services() {
        TempoKeyLevelAnalysis::Services s;
        s.storedDescriptors = [this](const std::string& path) -> std::optional<AudioDescriptors> {
            std::lock_guard hold(lock);
            auto found = stored.find(path);
            if (found == stored.end()) return std::nullopt;
            return found->second;
        };
        s.storeDescriptors = [this](const AudioDescriptors& d, const std::string& path, const std::string&) {
            std::lock_guard hold(lock);
            stored[path] = d;
            order.push_back(path);
        };
        s.compute = [this](const fs::path& url) {
            ++computed;
            if (unreadable.count(url.string())) throw std::runtime_error("silent file");
            return measured();
        };
        s.loadMono = [this](const fs::path& url) {
            ++decodes;
            if (unreadable.count(url.string())) throw std::runtime_error("unreadable");
            return TempoKeyLevelAnalysis::MonoSamples{std::vector<float>(4, 0.5f), 44100};
        };
        // Like the real ones, both read the whole file through the shared source.
        s.tempo = [this](const fs::path&, const TempoKeyLevelAnalysis::MonoSource& mono) -> std::optional<double> {
            ++tempos;
            mono();
            return 120.0;
        };
        s.detectKey = [this](const fs::path&, const TempoKeyLevelAnalysis::MonoSource& mono) {
            ++keys;
            mono();
            return key;
        };
        s.flush = [this] { ++flushes; };
        return s;
    }
};

}  // namespace

TEST(TempoKeyLevelAnalysis, DescribingAddsOnlyWhatIsMissingAndStoresTheResult) {
    Analyses analyses;
    const auto services = analyses.services();

    auto fresh = TempoKeyLevelAnalysis::describeFile(services, "/s/new.wav");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->bpm, 120.0);
    EXPECT_EQ(fresh->key, "E\u266D minor");
    EXPECT_EQ(fresh->keyConfidence, 0.877);
    EXPECT_EQ(analyses.stored.at("/s/new.wav"), *fresh);
    EXPECT_EQ(analyses.decodes, 1);  // tempo and key shared one read of the file

    AudioDescriptors complete = measured();
    complete.bpm = 90;
    complete.key = "A minor";
    complete.keyConfidence = 0.5;
    analyses.stored["/s/known.wav"] = complete;
    AudioDescriptors withoutKey = measured();
    withoutKey.bpm = 100;
    analyses.stored["/s/tempo-only.wav"] = withoutKey;
    analyses.computed = analyses.tempos = analyses.keys = 0;

    EXPECT_EQ(TempoKeyLevelAnalysis::describeFile(services, "/s/known.wav"), complete);
    EXPECT_EQ(TempoKeyLevelAnalysis::describeFile(services, "/s/tempo-only.wav")->key, "E\u266D minor");
    EXPECT_EQ(analyses.stored.at("/s/tempo-only.wav").bpm, 100);
    EXPECT_EQ(analyses.computed + analyses.tempos, 0);
    EXPECT_EQ(analyses.keys, 1);
    EXPECT_EQ(analyses.decodes, 2);  // the complete record was not read at all
    EXPECT_EQ(analyses.order.size(), 3u);  // the unchanged record was stored again

    analyses.key = std::nullopt;  // no key found: left absent, not an error
    EXPECT_FALSE(TempoKeyLevelAnalysis::describeFile(services, "/s/atonal.wav")->key);
    analyses.unreadable.insert("/s/broken.wav");
    EXPECT_FALSE(TempoKeyLevelAnalysis::describeFile(services, "/s/broken.wav"));
    EXPECT_FALSE(analyses.stored.count("/s/broken.wav"));
}

TEST(TempoKeyLevelAnalysis, KeyConfidenceRoundsHalvesAwayFromZero) {
    const std::pair<double, double> cases[] = {{0.87654, 0.877}, {0.1235, 0.124}, {-0.1235, -0.124}, {0.5, 0.5}};
    for (const auto& [correlation, expected] : cases) {
        EXPECT_DOUBLE_EQ(TempoKeyLevelAnalysis::keyConfidence(correlation), expected) << correlation;
    }
}

TEST(TempoKeyLevelAnalysis, APassReportsProgressEveryTenthFile) {
    struct Case {
        size_t files;
        std::vector<std::string> messages;
    };
    const std::string head = "Analyzing tempo, key & level \u2014 ";
    const Case cases[] = {
        {25, {head + "25 files\u2026", head + "10 of 25", head + "20 of 25", "Analyzed 25 files"}},
        {9, {head + "9 files\u2026", "Analyzed 9 files"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        ListHost host(numberedPaths(c.files));
        Analyses analyses;
        analyses.unreadable.insert("/sounds/3.wav");  // counts, but adds no result
        TempoKeyLevelAnalysis analysis(host, analyses.services());
        analysis.analyzeTempoKeyAction();
        ASSERT_TRUE(tl::runMainQueueUntil([&] { return host.messages.size() == c.messages.size(); }, 5s));
        EXPECT_EQ(host.messages, c.messages);
        EXPECT_EQ(host.animation, (std::vector<bool>{true, false}));
        EXPECT_EQ(analyses.flushes, 1);
        EXPECT_EQ(host.reloads, static_cast<int>(c.files / 10 + 1));
        for (size_t i = 0; i < c.files; ++i) EXPECT_EQ(host.item(i)->descriptors.has_value(), i != 3) << i;
    }
}

TEST(TempoKeyLevelAnalysis, APassCoversTheSelectionOrElseTheRowsOnShowInRowOrder) {
    ListHost host(numberedPaths(5));
    host.list.filteredAudioMLItems = {host.item(4), host.item(1), host.item(2)};  // searched and sorted
    host.list.audioMLItems.push_back(tl::test::bareItem(std::nullopt));
    host.list.filteredAudioMLItems.push_back(host.list.audioMLItems.back());
    Analyses analyses;
    TempoKeyLevelAnalysis analysis(host, analyses.services());

    analysis.analyzeTempoKeyAction();
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return host.messages.size() == 2; }, 5s));
    EXPECT_EQ(analyses.order, (std::vector<std::string>{"/sounds/4.wav", "/sounds/1.wav", "/sounds/2.wav"}));
    EXPECT_EQ(host.messages.back(), "Analyzed 3 files");

    host.selected = {host.item(0)};
    analysis.analyzeTempoKeyAction();
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return host.messages.size() == 4; }, 5s));
    EXPECT_EQ(analyses.order.back(), "/sounds/0.wav");
    EXPECT_EQ(host.messages.back(), "Analyzed 1 files");

    host.selected = {host.list.audioMLItems.back()};  // nothing with a file: nothing happens
    analysis.analyzeTempoKeyAction();
    EXPECT_EQ(host.messages.size(), 4u);
    EXPECT_EQ(host.animation.size(), 4u);
}

TEST(TempoKeyLevelAnalysis, ASelectedSoundIsDescribedIntoItsRowsAndAChangedFileIsMeasuredAgain) {
    const fs::path file = tl::test::testHome() / "describe-me.wav";
    tl::test::writeText(file, "not read: measuring is replaced");
    tl::test::setModificationTime(file, 1700000000);
    ListHost host({file.string()});
    Analyses analyses;
    auto services = analyses.services();
    // The real descriptor store, so "unchanged" means the file's modification time.
    services.storedDescriptors = [](const std::string& path) { return tl::DescriptorStore::shared().descriptors(path); };
    services.storeDescriptors = [](const AudioDescriptors& d, const std::string& path, const std::string&) {
        tl::DescriptorStore::shared().store(d, path);
    };
    TempoKeyLevelAnalysis analysis(host, services);

    analysis.describeSound(file);
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return host.reloads == 1; }, 5s));
    EXPECT_EQ(host.item(0)->descriptors->bpm, 120.0);
    EXPECT_EQ(analyses.flushes, 1);

    analyses.computed = 0;
    ASSERT_TRUE(TempoKeyLevelAnalysis::describeFile(services, file));
    EXPECT_EQ(analyses.computed, 0);

    tl::Queue::named("descriptor-store").sync([] {});  // the store stamps the row on its queue
    tl::test::setModificationTime(file, 1700000100);
    ASSERT_TRUE(TempoKeyLevelAnalysis::describeFile(services, file));
    EXPECT_EQ(analyses.computed, 1);
}

TEST(TempoKeyLevelAnalysis, OneReadOfTheFileGivesTheTempoAndKeyOfSeparateReads) {
    // An A played in short notes twice a second, so both a key and a tempo can be found.
    const tl::AudioFormat format{44100, 1};
    auto buffer = tl::test::tone(format, 44100 * 6, 440);
    float* plane = buffer.channel(0);
    for (uint32_t i = 0; i < buffer.frameLength(); ++i) {
        if (i % 22050 > 4000) plane[i] *= 0.05f;
    }
    const fs::path file = tl::test::testHome() / "notes.wav";
    tl::test::writeAudio(file, tl::test::pcmSettings(44100, 1, 16), buffer);

    auto described = TempoKeyLevelAnalysis::describeFile(TempoKeyLevelAnalysis::Services::standard(), file);
    ASSERT_TRUE(described);
    const auto key = tl::KeyDetector::detect(file);
    ASSERT_TRUE(key);
    EXPECT_EQ(described->key, tl::keyName(key->pitchClass, key->isMajor));
    EXPECT_EQ(described->keyConfidence, TempoKeyLevelAnalysis::keyConfidence(key->correlation));
    ASSERT_TRUE(described->bpm);
    EXPECT_EQ(described->bpm, tl::detectBeatAnalysis(file).estimatedTempoBPM);
    EXPECT_NEAR(described->durationSeconds, 6, 0.01);
}
