// The splash and About box: the version line, the launch splash that closes by itself, the About
// splash that waits for a click or a key, the one window both reuse, what passes through while it
// fades, and where it is placed.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMainWindow>
#include <QScreen>
#include <QElapsedTimer>
#include <QTimer>

#include "foundation/VersionText.h"
#include "platform/Resources.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/hive/PointerEvents.h"
#include "ui/splash/SplashView.h"
#include "ui/splash/SplashWindowController.h"

namespace tl {
namespace {

constexpr int generousMs = 10000;  // a loaded machine may run the fades late, never early

// Runs the event loop until `done` holds or `limitMs` passed; whether it holds.
template <typename Done>
bool waitFor(Done done, int limitMs = generousMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs the event loop for at least `ms`.
void spin(int ms) {
    waitFor([] { return false; }, ms);
}

// A widget that counts the key presses that reach it.
class KeyCounter : public QWidget {
public:
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
};

QWidget* splash() { return SplashWindowController::window(); }

// Waits until the fade-in is done, so the splash takes clicks and keys.
void waitUntilFullyShown() { ASSERT_TRUE(waitFor([] { return SplashWindowController::alpha() == 1.0; })); }

void pressKey(QWidget& widget) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(&widget, &down);
}

QPoint screenCentre() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return QPoint(area.x() + (area.width() - SplashView::width) / 2, area.y() + (area.height() - SplashView::height) / 2);
}

TEST(SplashView, VersionLineNamesTheBuildOnlyWhenThereIsOne) {
    struct Case { const char* name; nlohmann::json entries; std::string line; };
    const Case cases[] = {
        {"with a build", {{"CFBundleShortVersionString", "2.4"}, {"CFBundleVersion", "20261218"}}, "Version 2.4 (20261218)"},
        {"empty build", {{"CFBundleShortVersionString", "2.4"}, {"CFBundleVersion", ""}}, "Version 2.4"},
        {"no build key", {{"CFBundleShortVersionString", "2.5.3"}, {"TLBeta", true}}, "Version 2.5 Beta 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBundleInfoForTesting(BundleInfo{c.entries});
        EXPECT_EQ(splashVersionLine(), c.line);
        EXPECT_EQ(splashVersionLine(), "Version " + appVersionText() + (c.line.find('(') == std::string::npos ? "" : " (" + buildNumber() + ")"));
    }
}

TEST(SplashView, DrawsTheBundledPictureAndFallsBackToAPlainGround) {
    test::application();
    SplashView shipped([] {});
    ASSERT_FALSE(shipped.picture().isNull());
    EXPECT_EQ(shipped.picture().size(), QSize(SplashView::width, SplashView::height));

    const test::TempFolder empty;
    setResourcesFolderForTesting(empty.path());
    SplashView bare([] {});
    setResourcesFolderForTesting(std::nullopt);
    EXPECT_TRUE(bare.picture().isNull());
    // The ground colour (0.03, 0.03, 0.06) shows at the far right, where no text or shade reaches.
    const QImage drawn = bare.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(SplashView::width - 2, 2).name(), QColor::fromRgbF(0.03f, 0.03f, 0.06f).name());
}

TEST(SplashWindow, LaunchSplashClosesByItselfAfterTwoAndAHalfSeconds) {
    test::application();
    SplashWindowController::showAtLaunch();
    ASSERT_NE(splash(), nullptr);
    EXPECT_TRUE(splash()->isVisible());
    QTimer* autoClose = SplashWindowController::pendingAutoClose();
    ASSERT_NE(autoClose, nullptr);
    EXPECT_TRUE(autoClose->isActive());
    EXPECT_TRUE(autoClose->isSingleShot());
    EXPECT_EQ(autoClose->interval(), 2500);
    EXPECT_TRUE(waitFor([] { return !splash()->isVisible(); }));
    EXPECT_EQ(SplashWindowController::pendingAutoClose(), nullptr);
}

TEST(SplashWindow, AboutWaitsForAClickInItAndReopensTheSameWindow) {
    test::application();
    SplashWindowController::showAbout();
    QWidget* first = splash();
    EXPECT_EQ(SplashWindowController::pendingAutoClose(), nullptr);
    waitUntilFullyShown();

    QWidget other;
    other.resize(200, 200);
    other.show();
    test::press(other, QPointF(10, 10));
    EXPECT_TRUE(splash()->isVisible()) << "a click elsewhere leaves the splash up";
    EXPECT_EQ(SplashWindowController::alpha(), 1.0);

    auto* view = splash()->findChild<SplashView*>();
    ASSERT_NE(view, nullptr);
    test::click(*view, QPointF(400, 200));
    EXPECT_TRUE(waitFor([] { return !splash()->isVisible(); }));

    SplashWindowController::showAbout();
    EXPECT_EQ(splash(), first);
    EXPECT_TRUE(first->isVisible());
}

TEST(SplashWindow, AKeyPressClosesItAndNeverReachesTheWindowBelow) {
    test::application();
    KeyCounter below;
    below.show();
    SplashWindowController::showAbout();
    waitUntilFullyShown();
    pressKey(below);
    EXPECT_EQ(below.presses, 0);
    EXPECT_TRUE(waitFor([] { return !splash()->isVisible(); }));
    pressKey(below);
    EXPECT_EQ(below.presses, 1) << "with the splash gone keys reach the window again";
}

TEST(SplashWindow, WhileFadingClicksAndKeysPassThrough) {
    test::application();
    KeyCounter below;
    below.show();
    SplashWindowController::showAbout();
    // Just shown: the fade-in has not begun to turn.
    ASSERT_LE(SplashWindowController::alpha(), 0.5);
    pressKey(below);
    auto* view = splash()->findChild<SplashView*>();
    ASSERT_NE(view, nullptr);
    test::click(*view, QPointF(400, 200));
    EXPECT_EQ(below.presses, 1);
    waitUntilFullyShown();
    EXPECT_TRUE(splash()->isVisible()) << "nothing closed it while it was faint";

    // Once the fade-out has begun, keys reach the window again.
    SplashWindowController::close();
    pressKey(below);
    EXPECT_EQ(below.presses, 2);
}

TEST(SplashWindow, AboutDuringTheFadeOutStaysUp) {
    test::application();
    SplashWindowController::showAtLaunch();
    waitUntilFullyShown();
    SplashWindowController::close();
    SplashWindowController::showAbout();
    // Longer than the fade-out and the safety hide of the earlier close; neither may take it away.
    spin(SplashWindowController::safetyHideMilliseconds + 600);
    EXPECT_TRUE(splash()->isVisible());
    EXPECT_EQ(SplashWindowController::pendingAutoClose(), nullptr);
    EXPECT_TRUE(waitFor([] { return SplashWindowController::alpha() == 1.0; }));
}

TEST(SplashWindow, CentresOnAWideEnoughMainWindowOtherwiseOnTheScreen) {
    test::application();
    SplashWindowController::showAbout();
    SplashWindowController::place();
    EXPECT_EQ(splash()->pos(), screenCentre()) << "no window to centre on";

    QMainWindow main;
    main.setMinimumSize(0, 0);
    main.setGeometry(100, 120, 1000, 700);
    main.show();
    // The anchor's frame counts, decoration included.
    const int decoration = main.frameGeometry().width() - main.geometry().width();
    struct Case { const char* name; int frameWidth; bool onWindow; };
    const Case cases[] = {
        {"wide", 1000, true},
        {"exactly half the splash", 430, false},
        {"just wider than half", 432, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main.setGeometry(100, 120, c.frameWidth - decoration, 700);
        const QRect frame = main.frameGeometry();
        ASSERT_EQ(frame.width(), c.frameWidth);
        SplashWindowController::place();
        const QPoint onWindow(frame.x() + frame.width() / 2 - 430, frame.y() + frame.height() / 2 - 240);
        EXPECT_EQ(splash()->pos(), c.onWindow ? onWindow : screenCentre());
    }

    // Only tool windows open: nothing to centre on.
    main.hide();
    QWidget tool(nullptr, Qt::Tool);
    tool.setGeometry(0, 0, 1000, 700);
    tool.show();
    SplashWindowController::place();
    EXPECT_EQ(splash()->pos(), screenCentre());
}

}  // namespace
}  // namespace tl
