#include "app/UpdateMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <memory>

#include "foundation/VersionText.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/Queue.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

using test::application;

TEST(UpdateMenu, TheItemGoesRightAfterAboutOrAtTheTop) {
    application();
    QMenuBar bar;
    QMenu* app = bar.addMenu("Tonalith");
    app->addAction("About Tonalith");
    app->addSeparator();
    app->addAction("Quit Tonalith");
    bar.addMenu("File");
    UpdateMenu::installMenuItem(&bar);
    EXPECT_EQ(test::menuTitles(app), (QStringList{"About Tonalith", "Check for Updates\u2026", "-", "Quit Tonalith"}));

    QMenuBar noAbout;
    QMenu* plain = noAbout.addMenu("Tonalith");
    plain->addAction("Quit Tonalith");
    UpdateMenu::installMenuItem(&noAbout);
    EXPECT_EQ(test::menuTitles(plain), (QStringList{"Check for Updates\u2026", "Quit Tonalith"}));

    QMenuBar aboutLast;
    QMenu* last = aboutLast.addMenu("Tonalith");
    last->addAction("About Tonalith");
    UpdateMenu::installMenuItem(&aboutLast);
    EXPECT_EQ(test::menuTitles(last), (QStringList{"About Tonalith", "Check for Updates\u2026"}));

    QMenuBar empty;
    EXPECT_EQ(UpdateMenu::installMenuItem(&empty), nullptr);
}

TEST(UpdateMenu, NoticesSayWhatTheCheckFound) {
    application();
    BundleInfo info;
    info.entries["CFBundleShortVersionString"] = "2.0";
    info.entries["CFBundleVersion"] = "20261217";
    setBundleInfoForTesting(info);

    UpdateCheckResult newer;
    newer.kind = UpdateCheckResult::Kind::updateAvailable;
    newer.newest = AppcastItem{"Tonalith 2.1", "20270301", "2.1"};
    std::unique_ptr<QMessageBox> notice = UpdateMenu::makeNotice(newer);
    EXPECT_EQ(notice->text(), "A new version of Tonalith is available!");
    EXPECT_EQ(notice->informativeText(),
              "Tonalith 2.1 is now available\u2014you have 2.0 (build 20261217). Install it with your system's "
              "package manager.");

    UpdateCheckResult current;
    current.kind = UpdateCheckResult::Kind::upToDate;
    notice = UpdateMenu::makeNotice(current);
    EXPECT_EQ(notice->text(), "You're up to date!");
    EXPECT_EQ(notice->informativeText(), "Tonalith 2.0 is currently the newest version available.");

    UpdateCheckResult failed;
    failed.error = "The update feed lists no version of Tonalith.";
    notice = UpdateMenu::makeNotice(failed);
    EXPECT_EQ(notice->icon(), QMessageBox::Warning);
    EXPECT_EQ(notice->text(), "Update Error!");
    EXPECT_EQ(notice->informativeText().toStdString(), failed.error);

    // A packaged build names no feed: a plain notice pointing to the package manager, no error.
    UpdateCheckResult noFeed;
    noFeed.kind = UpdateCheckResult::Kind::noFeed;
    notice = UpdateMenu::makeNotice(noFeed);
    EXPECT_EQ(notice->icon(), QMessageBox::Information);
    EXPECT_EQ(notice->text(), "Updates come from your package manager");
    EXPECT_EQ(notice->informativeText(),
              "This is Tonalith 2.0 (build 20261217). Newer versions are installed with your system's package "
              "manager.");
}

TEST(UpdateMenu, WithoutAFeedTheItemShowsThePackageManagerNotice) {
    application();
    BundleInfo info;
    info.entries["CFBundleShortVersionString"] = "2.0";
    info.entries["CFBundleVersion"] = "20261217";
    setBundleInfoForTesting(info);

    QWidget window;
    QMenuBar bar(&window);
    QMenu* app = bar.addMenu("Tonalith");
    app->addAction("About Tonalith");
    UpdateMenu::startup(&bar);
    app->actions()[1]->trigger();
    QMessageBox* notice = nullptr;
    runMainQueueUntil(
        [&] {
            QCoreApplication::processEvents();
            notice = window.findChild<QMessageBox*>();
            return notice != nullptr;
        },
        std::chrono::seconds(10));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->icon(), QMessageBox::Information);
    EXPECT_EQ(notice->text(), "Updates come from your package manager");
    AppUpdater::setPresenter(nullptr);
}

TEST(UpdateMenu, ChoosingTheItemChecksAndShowsTheNotice) {
    application();
    test::LoopbackHttpServer server([](const std::string&) {
        return test::LoopbackReply{200,
                                   "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                                   "<item><title>Tonalith 2.1</title><sparkle:version>20270301</sparkle:version>"
                                   "<sparkle:shortVersionString>2.1</sparkle:shortVersionString></item></channel></rss>"};
    });
    BundleInfo info;
    info.entries["CFBundleShortVersionString"] = "2.0";
    info.entries["CFBundleVersion"] = "20261217";
    info.entries["SUFeedURL"] = server.url("/appcast.xml");
    setBundleInfoForTesting(info);
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");

    QWidget window;
    QMenuBar bar(&window);
    QMenu* app = bar.addMenu("Tonalith");
    app->addAction("About Tonalith");
    UpdateMenu::startup(&bar);
    EXPECT_TRUE(server.requestedPaths().empty());   // automation: nothing at launch

    app->actions()[1]->trigger();
    QMessageBox* notice = nullptr;
    runMainQueueUntil(
        [&] {
            QCoreApplication::processEvents();
            notice = window.findChild<QMessageBox*>();
            return notice != nullptr;
        },
        std::chrono::seconds(10));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "A new version of Tonalith is available!");
    EXPECT_TRUE(notice->informativeText().startsWith("Tonalith 2.1 is now available"));
    AppUpdater::setPresenter(nullptr);
}

}  // namespace
}  // namespace tl
