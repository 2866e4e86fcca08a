#include "foundation/VersionText.h"

#include <gtest/gtest.h>

#include <ctime>

#include "BuildInfo.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

void useBundleInfo(nlohmann::json entries) { setBundleInfoForTesting(BundleInfo{std::move(entries)}); }

TEST(VersionText, BuildSuppliesVersionAndBuildNumber) {
    EXPECT_EQ(shortVersion(), TONALITH_SHORT_VERSION);
    EXPECT_EQ(buildNumber(), TONALITH_BUILD_NUMBER);
}

TEST(VersionText, MissingKeysGiveTheDefaults) {
    test::ScopedEnv zone("TZ", "UTC0");
    useBundleInfo(nlohmann::json::object());
    EXPECT_EQ(shortVersion(), "2.0");
    EXPECT_EQ(buildNumber(), "");
    EXPECT_FALSE(releaseFrom().has_value());
    EXPECT_FALSE(isBeta());
    EXPECT_FALSE(releaseCandidateFrom().has_value());
    EXPECT_EQ(appVersionText(), "2.0");
    EXPECT_EQ(appVersionString(), "Version 2.0 build ");
    EXPECT_EQ(appVersionWithBuild(), "2.0");
    EXPECT_EQ(appVersionBuildDate(), WallClock::from_time_t(1577836800));  // 2020-01-01 00:00 UTC
}

TEST(VersionText, VersionTextForReleaseAndBetaBuilds) {
    struct Case {
        const char* name;
        nlohmann::json entries;
        std::string text;
    };
    const Case cases[] = {
        {"release counts patches from its start", {{"CFBundleShortVersionString", "2.4.7"}, {"TLReleaseFrom", 5}}, "2.4.2"},
        {"first release of a line", {{"CFBundleShortVersionString", "2.4.7"}, {"TLReleaseFrom", 7}}, "2.4"},
        {"release candidate",
         {{"CFBundleShortVersionString", "2.5.12"}, {"TLBeta", true}, {"TLReleaseCandidateFrom", 11}}, "2.5 RC2"},
        {"beta before its candidates",
         {{"CFBundleShortVersionString", "2.5.3"}, {"TLBeta", true}, {"TLReleaseCandidateFrom", 11}}, "2.5 Beta 3"},
        {"beta without candidate start", {{"CFBundleShortVersionString", "2.5.3"}, {"TLBeta", true}}, "2.5 Beta 3"},
        {"release start above the patch falls through to the beta rule",
         {{"CFBundleShortVersionString", "2.5.3"}, {"TLReleaseFrom", 9}, {"TLBeta", true}}, "2.5 Beta 3"},
        {"two parts are never rewritten",
         {{"CFBundleShortVersionString", "2.4"}, {"TLReleaseFrom", 0}, {"TLBeta", true}, {"TLReleaseCandidateFrom", 0}},
         "2.4"},
        {"release start given as text counts as missing",
         {{"CFBundleShortVersionString", "2.4.7"}, {"TLReleaseFrom", "5"}}, "2.4.7"},
        {"beta given as text counts as missing", {{"CFBundleShortVersionString", "2.4.7"}, {"TLBeta", "true"}}, "2.4.7"},
        {"patch that is not a number", {{"CFBundleShortVersionString", "2.4.x"}, {"TLReleaseFrom", 1}}, "2.4.x"},
        {"beta keeps a patch that is not a number",
         {{"CFBundleShortVersionString", "2.4.x"}, {"TLBeta", true}, {"TLReleaseCandidateFrom", 1}}, "2.4 Beta x"},
        {"empty parts are dropped", {{"CFBundleShortVersionString", "2..4.7."}, {"TLReleaseFrom", 5}}, "2.4.2"},
        {"short version of another type", {{"CFBundleShortVersionString", 3}}, "2.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useBundleInfo(c.entries);
        EXPECT_EQ(appVersionText(), c.text);
    }
    useBundleInfo({{"CFBundleShortVersionString", "2.4.13"}, {"TLBeta", true}, {"TLReleaseCandidateFrom", 12},
                   {"CFBundleVersion", "1184"}});
    EXPECT_EQ(appVersionString(), "Version 2.4 RC2 build 1184");
    EXPECT_EQ(appVersionWithBuild(), "2.4 RC2 (build 1184)");
}

TEST(VersionText, BuildDateIsMidnightOfTheBuildNumberInTheLocalZone) {
    test::ScopedEnv zone("TZ", "JST-9");
    useBundleInfo({{"CFBundleVersion", "20240229"}});
    EXPECT_EQ(appVersionBuildDate(), WallClock::from_time_t(1709164800 - 9 * 3600));

    const nlohmann::json notDates[] = {"20230229", "20241301", "2024-101", "1184", "202401011", "", 20240101};
    for (const auto& value : notDates) {
        SCOPED_TRACE(value.dump());
        useBundleInfo({{"CFBundleVersion", value}});
        EXPECT_FALSE(appVersionBuildDate().has_value());
    }
}

}  // namespace
}  // namespace tl
