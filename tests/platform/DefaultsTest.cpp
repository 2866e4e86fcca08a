#include <gtest/gtest.h>

#include "platform/Defaults.h"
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
