#include "foundation/AppUpdater.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/VersionText.h"
#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

using test::LoopbackHttpServer;
using test::LoopbackReply;
using Kind = UpdateCheckResult::Kind;

std::string feedWith(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "<channel><title>Tonalith</title>\n" + items + "</channel></rss>\n";
}

std::string item(const std::string& title, const std::string& version, const std::string& shortVersion) {
    return "<item><title>" + title + "</title><sparkle:version>" + version +
           "</sparkle:version><sparkle:shortVersionString>" + shortVersion + "</sparkle:shortVersionString></item>\n";
}

// This build as version 2.0, build 20261217, reading its feed from `feed` (none: no key at all).
void useBuild(std::optional<nlohmann::json> feed) {
    BundleInfo info;
    info.entries["CFBundleShortVersionString"] = "2.0";
    info.entries["CFBundleVersion"] = "20261217";
    if (feed) info.entries["SUFeedURL"] = *feed;
    setBundleInfoForTesting(info);
}

struct Shown {
    std::vector<UpdateCheckResult> results;
    Shown() {
        AppUpdater::setPresenter([this](const UpdateCheckResult& r) { results.push_back(r); });
    }
    ~Shown() { AppUpdater::setPresenter(nullptr); }
    bool waitForOne() {
        return runMainQueueUntil([this] { return !results.empty(); }, std::chrono::seconds(10));
    }
};

void waitUntilIdle() {
    runMainQueueUntil([] { return !AppUpdater::updateInProgress(); }, std::chrono::seconds(10));
}

TEST(AppUpdater, ComparesVersionsPartByPart) {
    struct Case { const char* a; const char* b; int order; };
    const Case cases[] = {
        {"20270101", "20261217", 1},
        {"2.10", "2.9", 1},
        {"2.0", "2.0", 0},
        {"2.0.1", "2.0", 1},
        {"2.1b1", "2.1", -1},
        {"2.1b2", "2.1b1", 1},
        {"2.1", "2.1rc1", 1},
        {"0010", "9", 1},
        {"123456789012345678901234567890", "123456789012345678901234567889", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(AppUpdater::compareVersions(c.a, c.b), c.order);
        EXPECT_EQ(AppUpdater::compareVersions(c.b, c.a), -c.order);
    }
}

TEST(AppUpdater, TheNewestItemIsTheHighestVersionInEitherNotation) {
    const std::string feed = feedWith(
        item("Tonalith 2.1", "20270301", "2.1") +
        "<item><title>Tonalith 2.2</title><enclosure url=\"https://quorlaudio.com/t.deb\" "
        "sparkle:version=\"20270601\" sparkle:shortVersionString=\"2.2\"/></item>\n" +
        item("Tonalith 2.0", "20261217", "2.0") + "<item><title>No version</title></item>\n");
    const auto newest = AppUpdater::newestItem(feed);
    EXPECT_EQ(newest.title, "Tonalith 2.2");
    EXPECT_EQ(newest.version, "20270601");
    EXPECT_EQ(newest.displayVersion(), "2.2");

    EXPECT_EQ(AppUpdater::evaluate(feed, "20261217").kind, Kind::updateAvailable);
    EXPECT_EQ(AppUpdater::evaluate(feed, "20270601").kind, Kind::upToDate);
    EXPECT_EQ(AppUpdater::evaluate(feed, "20280101").kind, Kind::upToDate);
}

TEST(AppUpdater, AFeedWithoutVersionsOrWellFormedXmlIsAnError) {
    EXPECT_THROW(AppUpdater::newestItem(feedWith("<item><title>x</title></item>")), Error);
    EXPECT_THROW(AppUpdater::newestItem("<rss><channel><item>"), Error);
    EXPECT_THROW(AppUpdater::newestItem("not xml at all"), Error);
}

TEST(AppUpdater, TheFeedComesFromTheBundleInformation) {
    useBuild(std::nullopt);
    EXPECT_EQ(AppUpdater::feedURL(), std::nullopt);
    useBuild("https://example.org/feed.xml");
    EXPECT_EQ(AppUpdater::feedURL(), "https://example.org/feed.xml");
    useBuild("");
    EXPECT_EQ(AppUpdater::feedURL(), std::nullopt);
    useBuild(42);
    EXPECT_EQ(AppUpdater::feedURL(), std::nullopt);
}

TEST(AppUpdater, StartupChecksTheNamedFeedAndShowsOnlyANewerVersion) {
    LoopbackHttpServer server([](const std::string&) {
        return LoopbackReply{200, feedWith(item("Tonalith 2.1", "20270301", "2.1"))};
    });
    // The build's own feed address, answered by the loopback server.
    HttpClient::routeForTesting("https://updates.example.org/appcast.xml", server.url("/appcast.xml"));
    useBuild("https://updates.example.org/appcast.xml");
    Shown shown;
    AppUpdater::startup();
    EXPECT_TRUE(AppUpdater::isStarted());
    ASSERT_TRUE(shown.waitForOne());
    EXPECT_EQ(shown.results[0].kind, Kind::updateAvailable);
    EXPECT_FALSE(shown.results[0].userInitiated);
    EXPECT_EQ(shown.results[0].newest->displayVersion(), "2.1");
    EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/appcast.xml"});
}

TEST(AppUpdater, AFailedAutomaticCheckKeepsQuietWhileThePersonsChecksAreShown) {
    std::atomic<int> requests{0};
    LoopbackHttpServer server([&](const std::string&) {
        if (requests++ == 0) return LoopbackReply{500, "overloaded"};
        return LoopbackReply{200, feedWith(item("Tonalith 2.0", "20261217", "2.0"))};
    });
    useBuild(server.url("/appcast.xml"));
    Shown shown;
    AppUpdater::startup();
    waitUntilIdle();
    EXPECT_EQ(requests.load(), 1);
    EXPECT_TRUE(shown.results.empty());

    AppUpdater::checkForUpdates();
    ASSERT_TRUE(shown.waitForOne());
    EXPECT_TRUE(shown.results[0].userInitiated);
    EXPECT_EQ(shown.results[0].kind, Kind::upToDate);
}

TEST(AppUpdater, AFailedCheckOnThePersonsCommandSaysWhy) {
    LoopbackHttpServer server([](const std::string&) { return LoopbackReply{404, "gone"}; });
    useBuild(server.url("/appcast.xml"));
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    Shown shown;
    AppUpdater::checkForUpdates();
    ASSERT_TRUE(shown.waitForOne());
    EXPECT_EQ(shown.results[0].kind, Kind::failed);
    EXPECT_EQ(shown.results[0].error, "The update feed could not be loaded (the server answered 404).");
}

TEST(AppUpdater, WithTestHooksNothingChecksAtLaunchButTheMenuStillDoes) {
    LoopbackHttpServer server([](const std::string&) {
        return LoopbackReply{200, feedWith(item("Tonalith 2.0", "20261217", "2.0"))};
    });
    useBuild(server.url("/appcast.xml"));
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "0");
    Shown shown;
    AppUpdater::startup();
    EXPECT_FALSE(AppUpdater::isStarted());
    EXPECT_FALSE(AppUpdater::updateInProgress());

    AppUpdater::checkForUpdates();
    EXPECT_TRUE(AppUpdater::isStarted());
    ASSERT_TRUE(shown.waitForOne());
    EXPECT_EQ(shown.results[0].kind, Kind::upToDate);
    EXPECT_TRUE(shown.results[0].userInitiated);
    EXPECT_EQ(server.requestedPaths().size(), 1u);
}

TEST(AppUpdater, WithoutAFeedTheMenuCheckTellsThePerson) {
    useBuild("");
    Shown shown;
    AppUpdater::startup();
    EXPECT_FALSE(AppUpdater::isStarted());
    AppUpdater::checkForUpdates();
    ASSERT_TRUE(shown.waitForOne());
    EXPECT_EQ(shown.results[0].kind, Kind::noFeed);
    EXPECT_TRUE(shown.results[0].error.empty());
}

}  // namespace
}  // namespace tl
