#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "Lv2TestSupport.h"
#include "audio/hosting/AudioUnitValidation.h"
#include "foundation/VersionText.h"
#include "platform/Defaults.h"

namespace tl::test {
namespace {

namespace AUV = AudioUnitValidation;
namespace fs = std::filesystem;

fs::path breadcrumb(const std::string& kind) {
    return AUV::loadingFolder() / AUV::fileNameForKind(kind, ".txt");
}

void setAppVersion(const std::string& version) {
    BundleInfo info;
    info.entries["CFBundleShortVersionString"] = version;
    setBundleInfoForTesting(info);
}

nlohmann::json isolatedList() {
    return Defaults::standard().value("audioUnits.isolated").value_or(nlohmann::json());
}

TEST(Lv2LoadingGuard, OverlappingLoadsKeepTheBreadcrumbUntilTheLastCompletes) {
    AUV::markLoading(kDelayKind, "MDA Delay");
    const fs::path file = AUV::loadingFolder() / "lv2-http---drobilla.net-plugins-mda-Delay.txt";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(readText(file), kDelayKind + "\nMDA Delay");
    AUV::markLoading(kDelayKind, "MDA Delay");
    AUV::clearLoading(kDelayKind);
    EXPECT_TRUE(fs::exists(file));
    AUV::clearLoading(kDelayKind);
    EXPECT_FALSE(fs::exists(file));

    // A clear this process never marked leaves an earlier run's breadcrumb for the sweep.
    writeText(file, kDelayKind + "\nMDA Delay");
    AUV::clearLoading(kDelayKind);
    EXPECT_TRUE(fs::exists(file));
}

TEST(Lv2LoadingGuard, CrashWhileLoadingIsolatesThePluginAtTheNextSweep) {
    setAppVersion("2.0");
    EXPECT_EQ(AUV::isolateCrashedLoads(), std::vector<std::string>{});
    EXPECT_FALSE(AUV::isIsolated(kDelayKind));

    // The load never completes: the process dies with the breadcrumb in place.
    EXPECT_EXIT(
        {
            AUV::markLoading(kDelayKind, "MDA Delay");
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    ASSERT_TRUE(fs::exists(breadcrumb(kDelayKind)));

    EXPECT_EQ(AUV::isolateCrashedLoads(), std::vector<std::string>{"MDA Delay"});
    EXPECT_TRUE(AUV::isIsolated(kDelayKind));
    EXPECT_FALSE(AUV::isIsolated("lv2:http://drobilla.net/plugins/mda/Limiter"));
    EXPECT_FALSE(fs::exists(breadcrumb(kDelayKind)));
    // Kept on disk at once, and only until the version changes.
    Defaults fromDisk(Defaults::standard().file());
    EXPECT_EQ(fromDisk.value("audioUnits.isolated"), (nlohmann::json{{kDelayKind, "MDA Delay"}}));
    EXPECT_EQ(fromDisk.stringValue("audioUnits.isolated.appVersion"), "2.0");
    EXPECT_EQ(AUV::isolateCrashedLoads(), std::vector<std::string>{});
    EXPECT_TRUE(AUV::isIsolated(kDelayKind));
}

TEST(Lv2LoadingGuard, SweepReadsEachBreadcrumbAsItCanAndRemovesEveryOne) {
    setAppVersion("2.0");
    const fs::path folder = AUV::loadingFolder();
    writeText(folder / "only-kind.txt", "lv2:urn:only-kind");
    writeText(folder / "two-lines.txt", "lv2:urn:named\nNamed Plug-in\nextra");
    writeText(folder / "empty-first.txt", "\nNo Kind");
    writeText(folder / "not-utf8.txt", "lv2:urn:bad\n\xff\xfe");
    writeText(folder / "other.json", "lv2:urn:json\nJSON");

    std::vector<std::string> names = AUV::isolateCrashedLoads();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Named Plug-in", "lv2:urn:only-kind"}));
    EXPECT_EQ(isolatedList(), (nlohmann::json{{"lv2:urn:only-kind", "lv2:urn:only-kind"}, {"lv2:urn:named", "Named Plug-in"}}));
    for (const char* gone : {"only-kind.txt", "two-lines.txt", "empty-first.txt", "not-utf8.txt"})
        EXPECT_FALSE(fs::exists(folder / gone)) << gone;
    EXPECT_TRUE(fs::exists(folder / "other.json"));
}

TEST(Lv2LoadingGuard, NewVersionEmptiesTheListBeforeAddingThisLaunchsCrashes) {
    Defaults::standard().set("audioUnits.isolated", nlohmann::json{{"lv2:urn:old", "Old"}});
    Defaults::standard().setString("audioUnits.isolated.appVersion", "1.9");
    setAppVersion("2.0");
    AUV::markLoading("lv2:urn:last-crash", "Last Crash");   // left by the old version's last run

    EXPECT_EQ(AUV::isolateCrashedLoads(), std::vector<std::string>{"Last Crash"});
    EXPECT_FALSE(AUV::isIsolated("lv2:urn:old"));
    EXPECT_TRUE(AUV::isIsolated("lv2:urn:last-crash"));
    EXPECT_EQ(Defaults::standard().stringValue("audioUnits.isolated.appVersion"), "2.0");

    // Same version: the list stands.
    EXPECT_EQ(AUV::isolateCrashedLoads(), std::vector<std::string>{});
    EXPECT_TRUE(AUV::isIsolated("lv2:urn:last-crash"));
}

TEST(Lv2LoadingGuard, KindsAreTakenAsPassedAndMapOntoFileNames) {
    EXPECT_EQ(AUV::fileNameForKind("au:aufx:mcmp:appl", ".txt"), "au-aufx-mcmp-appl.txt");
    EXPECT_EQ(AUV::fileNameForKind("lv2:urn:a/b", ".txt"), AUV::fileNameForKind("lv2:urn:a:b", ".txt"));

    Defaults::standard().set("audioUnits.isolated", nlohmann::json{{"au:aufx:mcmp:appl", "Compressor"}});
    EXPECT_TRUE(AUV::isIsolated("au:aufx:mcmp:appl"));
    EXPECT_FALSE(AUV::isIsolated("au:1635083896:1835232624:1634758764"));

    // A list that is not all texts counts as empty.
    Defaults::standard().set("audioUnits.isolated", nlohmann::json{{"au:aufx:mcmp:appl", "Compressor"}, {"lv2:urn:x", 3}});
    EXPECT_FALSE(AUV::isIsolated("au:aufx:mcmp:appl"));
    Defaults::standard().set("audioUnits.isolated", nlohmann::json::array({"au:aufx:mcmp:appl"}));
    EXPECT_FALSE(AUV::isIsolated("au:aufx:mcmp:appl"));
}

}  // namespace
}  // namespace tl::test
