#include "remote/UsageStats.h"

#include <gtest/gtest.h>

#include "platform/Defaults.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

TEST(UsageStats, CountsAcceptableKeysOnlyWhileSharingIsOn) {
    struct Case {
        std::string key;
        bool counted;
    };
    const Case cases[] = {
        {"freeze.3.nosample", true},   {"tool.main_thread_blocked", true}, {"menu.open:", true},
        {std::string(80, 'k'), true},  {std::string(81, 'k'), false},       {"", false},
        {"has space", false},          {"slash/key", false},                {"\xc3\xa9t\xc3\xa9", false},
    };
    for (const auto& c : cases) tl::UsageStats::count(c.key);
    tl::UsageStats::count("freeze.3.nosample");
    auto counts = tl::UsageStats::shared().counts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(counts.count(c.key), c.counted ? 1u : 0u);
    }
    EXPECT_EQ(counts["freeze.3.nosample"], 2);

    // Off (a Boolean false only): nothing more is counted; text counts as on.
    tl::Defaults::standard().setString("shareUsageCounts", "no");
    EXPECT_TRUE(tl::UsageStats::sharingEnabled());
    tl::Defaults::standard().setBool("shareUsageCounts", false);
    tl::UsageStats::count("freeze.3.nosample");
    EXPECT_EQ(tl::UsageStats::shared().counts()["freeze.3.nosample"], 2);
}

TEST(UsageStats, KeepsItsCountsInTheCountsFile) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    const auto file = tl::UsageStats::countsFile();
    EXPECT_EQ(file.filename(), "Usage.json");
    EXPECT_NE(file.string().find("/QA/Tonalith/"), std::string::npos);
    tl::test::writeText(file, R"({"counts":{"drag.out":4},"lastSent":1700000000.5})");
    auto& stats = tl::UsageStats::shared();
    stats.startup();
    tl::UsageStats::count("drag.out");
    stats.save();
    const auto saved = tl::parseJson(tl::test::readText(file));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["counts"], nlohmann::json({{"drag.out", 5}}));
    EXPECT_EQ((*saved)["lastSent"], 1700000000.5);
}
