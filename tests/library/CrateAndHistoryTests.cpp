#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "foundation/ProgramFolders.h"
#include "library/PlaybackHistoryStore.h"
#include "library/SessionBinStore.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::PlaybackHistoryStore;
using tl::SessionBinStore;

namespace {

// Counts the posts of one notification that reached the main thread.
struct PostCounter {
    explicit PostCounter(const std::string& name)
        : observation(tl::NotificationCenter::shared().observe(name, [this](const tl::Notification&) { ++posts; })) {}
    int count() {
        tl::drainMainQueue();
        return posts;
    }
    int posts = 0;
    tl::Observation observation;
};

std::vector<fs::path> paths(std::initializer_list<const char*> texts) { return {texts.begin(), texts.end()}; }

}  // namespace

TEST(SessionBinStore, AddsEachFileOnceInOrderAndSavesEveryTime) {
    tl::test::TempFolder folder;
    tl::Defaults defaults(folder / "defaults.json");
    SessionBinStore crate(defaults, folder / "Crate.txt");
    PostCounter posts(SessionBinStore::didChangeNotification);

    crate.add(paths({"/s/b.wav", "/s/a.wav", "/s/./b.wav", "/s//x/../a.wav"}));
    EXPECT_EQ(crate.urls(), paths({"/s/b.wav", "/s/a.wav"}));
    EXPECT_EQ(crate.paths(), (std::set<std::string>{"/s/a.wav", "/s/b.wav"}));
    EXPECT_EQ(tl::test::readText(folder / "Crate.txt"), "/s/b.wav\n/s/a.wav\n");
    crate.add({});
    EXPECT_EQ(posts.count(), 2);

    crate.remove(paths({"/s/x/../b.wav", "/s/missing.wav"}));
    EXPECT_EQ(crate.urls(), paths({"/s/a.wav"}));
    EXPECT_EQ(crate.paths(), std::set<std::string>{"/s/a.wav"});
    crate.remove(paths({"/s/missing.wav"}));
    EXPECT_EQ(posts.count(), 4);

    crate.clear();
    EXPECT_EQ(tl::test::readText(folder / "Crate.txt"), "");
    EXPECT_TRUE(crate.paths().empty());
    EXPECT_EQ(posts.count(), 5);
}

TEST(SessionBinStore, FileKeepsEveryPathWhole) {
    tl::test::TempFolder folder;
    tl::Defaults defaults(folder / "defaults.json");
    tl::test::writeText(folder / "Crate.txt", "/s/a.wav\n\n\n/s/trailing space.wav \n/s/no end.wav");
    SessionBinStore loaded(defaults, folder / "Crate.txt");
    EXPECT_EQ(loaded.urls(), paths({"/s/a.wav", "/s/trailing space.wav ", "/s/no end.wav"}));

    // A line feed inside a name must not split the entry into two bogus paths.
    SessionBinStore crate(defaults, folder / "Other.txt");
    const auto tricky = paths({"/s/two\nlines.wav", "/s/100% file:.wav", "/s/ünï.wav", "/s/a\rb.wav"});
    crate.add(tricky);
    std::string text = tl::test::readText(folder / "Other.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_EQ(text.substr(0, text.find('\n')), "file:///s/two%0Alines.wav");
    EXPECT_EQ(SessionBinStore(defaults, folder / "Other.txt").urls(), tricky);
}

TEST(SessionBinStore, MovesFromTheOlderKeyAtTheFirstSave) {
    tl::test::TempFolder folder;
    tl::Defaults defaults(folder / "defaults.json");
    defaults.set(SessionBinStore::legacyKey, {"file:///s/a%20b.wav", "not a url", "file:///s/c.wav"});
    SessionBinStore crate(defaults, folder / "Crate" / "Crate.txt");
    EXPECT_EQ(crate.urls(), paths({"/s/a b.wav", "/s/c.wav"}));
    crate.save();
    EXPECT_EQ(tl::test::readText(folder / "Crate" / "Crate.txt"), "/s/a b.wav\n/s/c.wav\n");
    EXPECT_FALSE(defaults.contains(SessionBinStore::legacyKey));
}

TEST(SessionBinStore, FailedSaveKeepsTheCrateAndTheOlderKeyAndStillPosts) {
    tl::test::TempFolder folder;
    tl::Defaults defaults(folder / "defaults.json");
    defaults.set(SessionBinStore::legacyKey, {"file:///s/a.wav"});
    tl::test::writeText(folder / "blocker", "a file where the folder should be");
    SessionBinStore crate(defaults, folder / "blocker" / "Crate.txt");
    PostCounter posts(SessionBinStore::didChangeNotification);
    crate.add(paths({"/s/b.wav"}));
    EXPECT_EQ(crate.urls(), paths({"/s/a.wav", "/s/b.wav"}));
    EXPECT_TRUE(defaults.contains(SessionBinStore::legacyKey));
    EXPECT_EQ(posts.count(), 1);
}

TEST(SessionBinStore, SharedCrateLivesInTheQaFolderUnderTestHooks) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    SessionBinStore::shared().add(paths({"/s/a.wav"}));
    EXPECT_EQ(SessionBinStore::fileURL(), tl::qaFolder() / "Tonalith" / "Crate.txt");
    EXPECT_EQ(tl::test::readText(SessionBinStore::fileURL()), "/s/a.wav\n");
}

TEST(FileURLText, EncodesAndDecodesPaths) {
    struct Case { const char* path; const char* text; };
    const Case cases[] = {{"/s/a b.wav", "file:///s/a%20b.wav"},
                          {"/s/ü.wav", "file:///s/%C3%BC.wav"},
                          {"/s/100%#?.wav", "file:///s/100%25%23%3F.wav"}};
    for (const auto& c : cases) {
        EXPECT_EQ(tl::fileURLText(c.path), c.text);
        EXPECT_EQ(tl::pathFromFileURLText(c.text), fs::path(c.path));
    }
    for (auto bad : {"not a url", "http://host/a.wav", "file:///a%2", "file:///a%zz", "file://host/a.wav"})
        EXPECT_FALSE(tl::pathFromFileURLText(bad)) << bad;
}

TEST(PlaybackHistoryStore, KeepsTheNewestFirstOnceEach) {
    tl::test::TempFolder folder;
    tl::Defaults defaults(folder / "defaults.json");
    PlaybackHistoryStore history(defaults);
    PostCounter posts(PlaybackHistoryStore::didChangeNotification);

    for (auto path : {"/s/a.wav", "/s/b.wav", "/s/c.wav"}) history.record(path);
    history.record("/s/./c.wav");  // already first: nothing saved, nothing posted
    EXPECT_EQ(posts.count(), 3);
    history.record("/s/x/../a.wav");  // third moves to the front, one copy left
    EXPECT_EQ(history.urls(), paths({"/s/a.wav", "/s/c.wav", "/s/b.wav"}));
    EXPECT_EQ(posts.count(), 4);
    EXPECT_EQ(*defaults.value(PlaybackHistoryStore::key),
              nlohmann::json({"file:///s/a.wav", "file:///s/c.wav", "file:///s/b.wav"}));

    EXPECT_EQ(PlaybackHistoryStore(defaults).urls(), history.urls());
    history.clear();
    EXPECT_EQ(*defaults.value(PlaybackHistoryStore::key), nlohmann::json::array());
    EXPECT_EQ(posts.count(), 5);
}

TEST(PlaybackHistoryStore, HoldsTheNewest200) {
    tl::test::TempFolder folder;
    tl::Defaults defaults(folder / "defaults.json");
    PlaybackHistoryStore history(defaults);
    for (int i = 0; i < 201; ++i) history.record("/s/" + std::to_string(i) + ".wav");
    ASSERT_EQ(history.urls().size(), 200u);
    EXPECT_EQ(history.urls().front(), "/s/200.wav");
    EXPECT_EQ(history.urls().back(), "/s/1.wav");
    EXPECT_EQ(defaults.value(PlaybackHistoryStore::key)->size(), 200u);
}

TEST(PlaybackHistoryStore, LoadsWithoutLimitAndDropsTextsThatAreNotURLs) {
    tl::test::TempFolder folder;
    tl::Defaults defaults(folder / "defaults.json");
    nlohmann::json stored = nlohmann::json::array();
    for (int i = 0; i < 205; ++i) stored.push_back("file:///s/" + std::to_string(i) + ".wav");
    stored.push_back("not a url");
    defaults.set(PlaybackHistoryStore::key, stored);
    EXPECT_EQ(PlaybackHistoryStore(defaults).urls().size(), 205u);
}
