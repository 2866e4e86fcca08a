#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

TEST(Defaults, WrongTypedOrAbsentKeysGiveTheBuiltInDefault) {
    tl::test::TempFolder folder;
    tl::Defaults store(folder / "d.json");
    EXPECT_EQ(store.doubleValue("missing", 300), 300);
    store.setString("volume", "loud");
    EXPECT_EQ(store.doubleValue("volume", 1), 1);
    EXPECT_TRUE(store.boolValue("volume", true));
    store.setInteger("flag", 0);
    EXPECT_FALSE(store.boolValue("flag", true));
    store.setData("bookmark", {1, 2, 3});
    EXPECT_FALSE(store.stringValue("bookmark"));
    EXPECT_EQ(store.dataValue("bookmark"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(store.dataValue("volume"));
}

TEST(Defaults, PersistsEveryTypeAcrossInstances) {
    tl::test::TempFolder folder;
    {
        tl::Defaults store(folder / "d.json");
        store.setBool("b", true);
        store.setDouble("d", 0.25);
        store.setData("data", {0, 255, 10});
        store.set("map", {{"from", "/a"}, {"to", "/b"}});
        store.setString("gone", "x");
        store.remove("gone");
        ASSERT_TRUE(store.sync());
    }
    tl::Defaults again(folder / "d.json");
    EXPECT_TRUE(again.boolValue("b", false));
    EXPECT_EQ(again.doubleValue("d", 0), 0.25);
    EXPECT_EQ(again.dataValue("data"), (std::vector<uint8_t>{0, 255, 10}));
    EXPECT_EQ(again.value("map")->at("to"), "/b");
    EXPECT_FALSE(again.contains("gone"));
}

TEST(Defaults, ObserversHearChangesOfTheirKeyOnly) {
    tl::test::TempFolder folder;
    tl::Defaults store(folder / "d.json");
    int heard = 0;
    {
        auto observation = store.observe("k", [&] { ++heard; });
        store.setInteger("k", 1);
        store.setInteger("k", 1);  // unchanged: no call
        store.setInteger("other", 2);
        store.remove("k");
    }
    store.setInteger("k", 3);  // observation dropped
    EXPECT_EQ(heard, 2);
}

TEST(Defaults, ADamagedFileIsSetAsideNotOverwritten) {
    tl::test::TempFolder folder;
    tl::test::writeText(folder / "d.json", "{not json");
    tl::Defaults store(folder / "d.json");
    EXPECT_FALSE(store.contains("anything"));
    EXPECT_EQ(tl::test::readText(folder / "d.unreadable.json"), "{not json");
}

// Saves racing each other must leave the newest state on disk: every thread sets its own key
// again and again and saves after each change; whichever save lands last holds every last value.
TEST(Defaults, ConcurrentSavesLeaveTheNewestStateOnDisk) {
    constexpr int kThreads = 8, kChanges = 20, kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        tl::test::TempFolder folder;
        tl::Defaults store(folder / "d.json");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&store, t] {
                for (int change = 1; change <= kChanges; ++change) {
                    store.setInteger("key" + std::to_string(t), change);
                    store.sync();
                }
            });
        }
        for (auto& thread : threads) thread.join();
        tl::Defaults fromDisk(folder / "d.json");  // read before `store` saves again at destruction
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(fromDisk.integerValue("key" + std::to_string(t), -1), kChanges) << "key" << t;
    }
}

TEST(Defaults, TextThatIsNotUtf8ComesBackByteForByte) {
    tl::test::TempFolder folder;
    // A Latin-1 file name, a lone continuation byte, a cut-short sequence and an encoded surrogate.
    const std::string latin1Path = "/media/disk/Caf\xe9 Kick.wav";
    const std::string odd = std::string("a\x80") + "b\xe2\x82" + "\xed\xa0\x80";
    const std::string valid = "/home/me/Caf\u00e9 \u266b.wav";
    {
        tl::Defaults store(folder / "d.json");
        store.setString("path", latin1Path);
        store.setString("valid", valid);
        store.set("nested", {{"paths", {latin1Path, valid}}, {"odd", odd}});
        ASSERT_TRUE(store.sync());
    }
    const auto text = tl::readWholeFile(folder / "d.json");
    ASSERT_TRUE(text);
    EXPECT_TRUE(tl::jsonKeepsText(*text));
    // Valid text stays a plain string any reader of the file understands.
    EXPECT_EQ(tl::parseJson(*text)->at("valid"), valid);

    tl::Defaults again(folder / "d.json");
    EXPECT_EQ(again.stringValue("path"), latin1Path);
    EXPECT_EQ(again.stringValue("valid"), valid);
    const auto nested = again.value("nested");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->at("paths").at(0).get<std::string>(), latin1Path);
    EXPECT_EQ(nested->at("paths").at(1).get<std::string>(), valid);
    EXPECT_EQ(nested->at("odd").get<std::string>(), odd);
}
