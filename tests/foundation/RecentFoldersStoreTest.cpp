#include "foundation/RecentFoldersStore.h"

#include <gtest/gtest.h>

#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

QUrl folder(const QString& path) { return QUrl::fromLocalFile(path); }

std::vector<QString> texts(const std::vector<QUrl>& urls) {
    std::vector<QString> out;
    for (const QUrl& url : urls) out.push_back(url.toString());
    return out;
}

// A store over defaults of its own, counting its announcements.
struct Fixture {
    test::TempFolder home;
    Defaults defaults{home / "defaults.json"};
    int announcements = 0;
    Observation observation = NotificationCenter::shared().observe(
        RecentFoldersStore::didUpdateNotification, [this](const Notification&) { ++announcements; });
};

TEST(RecentFoldersStore, RecordsNewestFirstOnceEachAndAnnouncesEveryChange) {
    Fixture f;
    RecentFoldersStore store(f.defaults);
    EXPECT_TRUE(store.folders.empty());

    store.record(folder("/music/Bass"));
    EXPECT_EQ(texts(store.folders), (std::vector<QString>{"file:///music/Bass"}));
    EXPECT_EQ(f.announcements, 1);
    EXPECT_EQ(*f.defaults.value("recentBrowsedFolders"), nlohmann::json::array({"file:///music/Bass"}));

    // Already first: nothing is written or announced.
    f.defaults.remove("recentBrowsedFolders");
    store.record(folder("/music/Bass/"));
    EXPECT_EQ(f.announcements, 1);
    EXPECT_FALSE(f.defaults.contains("recentBrowsedFolders"));

    store.record(folder("/music/Keys"));
    store.record(folder("/music/Drums"));
    // A Drums folder's parent's Bass folder is the Bass folder listed third.
    store.record(QUrl("file:///music/Drums/../Bass"));
    EXPECT_EQ(texts(store.folders),
              (std::vector<QString>{"file:///music/Bass", "file:///music/Drums", "file:///music/Keys"}));
    EXPECT_EQ(f.announcements, 4);
    EXPECT_EQ(*f.defaults.value("recentBrowsedFolders"),
              nlohmann::json::array({"file:///music/Bass", "file:///music/Drums", "file:///music/Keys"}));

    // The order survives a new launch.
    EXPECT_EQ(texts(RecentFoldersStore(f.defaults).folders), texts(store.folders));
}

TEST(RecentFoldersStore, KeepsTheTenNewest) {
    Fixture f;
    RecentFoldersStore store(f.defaults);
    for (int i = 1; i <= 11; ++i) store.record(folder(QString("/music/%1").arg(i)));
    ASSERT_EQ(store.folders.size(), RecentFoldersStore::maxItems);
    EXPECT_EQ(store.folders.front().toString(), "file:///music/11");
    EXPECT_EQ(store.folders.back().toString(), "file:///music/2");  // the first one dropped off
}

TEST(RecentFoldersStore, LoadsOnlyWhatIsAListOfURLs) {
    struct Case {
        const char* name;
        nlohmann::json stored;
        std::vector<QString> folders;
    };
    const Case cases[] = {
        {"texts that are no URL are skipped",
         nlohmann::json::array({"file:///music/Bass", "not a url", "", "http://[::1", "file:///music/Keys"}),
         {"file:///music/Bass", "file:///music/Keys"}},
        {"an array with a number is no list of texts", nlohmann::json::array({"file:///music/Bass", 3}), {}},
        {"a single text", "file:///music/Bass", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.defaults.set("recentBrowsedFolders", c.stored);
        RecentFoldersStore store(f.defaults);
        EXPECT_EQ(texts(store.folders), c.folders);
    }

    // What was skipped is gone from the defaults after the next save.
    Fixture f;
    f.defaults.set("recentBrowsedFolders", nlohmann::json::array({"not a url", "file:///music/Bass"}));
    RecentFoldersStore store(f.defaults);
    store.record(folder("/music/Keys"));
    EXPECT_EQ(*f.defaults.value("recentBrowsedFolders"),
              nlohmann::json::array({"file:///music/Keys", "file:///music/Bass"}));
}

}  // namespace
}  // namespace tl
