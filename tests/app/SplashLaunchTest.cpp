// Where the program shows its splash: for two and a half seconds at launch, and without a time
// limit from the application menu's About item, always in the same window.
#include <gtest/gtest.h>

#include <QAction>
#include <QTimer>
#include <QWidget>

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/splash/SplashWindowController.h"

namespace tl {
namespace {

TEST(SplashLaunch, LaunchShowsTheSplashThatClosesByItself) {
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    test::application();
    MainWindow window;
    AppDelegate delegate(window);
    delegate.setMCPPort(0);
    ASSERT_TRUE(delegate.applicationWillFinishLaunching());
    ASSERT_NE(SplashWindowController::window(), nullptr);
    EXPECT_TRUE(SplashWindowController::window()->isVisible());
    ASSERT_NE(SplashWindowController::pendingAutoClose(), nullptr);
    EXPECT_EQ(SplashWindowController::pendingAutoClose()->interval(), 2500);
    delegate.applicationWillTerminate();
}

TEST(SplashLaunch, TheAboutItemShowsTheSplashUntilDismissedInTheSameWindow) {
    test::application();
    MainWindow window;
    window.aboutAction()->trigger();
    QWidget* splash = SplashWindowController::window();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(SplashWindowController::pendingAutoClose(), nullptr);
    splash->hide();
    window.aboutAction()->trigger();
    EXPECT_EQ(SplashWindowController::window(), splash);
    EXPECT_TRUE(splash->isVisible());
}

}  // namespace
}  // namespace tl
