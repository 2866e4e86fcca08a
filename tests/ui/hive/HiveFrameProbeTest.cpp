// Frame probes under the automation switch: frames reported in window coordinates once the window
// is shown, the latest report for a key winning, and no clicks taken.
#include "ui/hive/HiveFrameProbe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include "support/TestApplication.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

TEST(HiveFrameProbe, ReportsFramesOnlyOnceTheWindowIsShownAndTheLatestReportWins) {
    test::application();
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto* first = new QPushButton("one", &window);
    auto* second = new QPushButton("two", &window);
    first->setGeometry(10, 20, 80, 30);
    second->setGeometry(150, 120, 60, 40);
    auto* probe = new HiveFrameProbe("Play", first);

    // Laid out before its window is on screen: nothing to report yet.
    first->resize(90, 30);
    QCoreApplication::processEvents();
    EXPECT_FALSE(hiveFrameRegistry().lookUp("Play"));

    window.show();
    QCoreApplication::processEvents();
    auto frame = hiveFrameRegistry().lookUp("Play");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rect, QRectF(10, 20, 90, 30));
    EXPECT_EQ(frame->window, static_cast<quint64>(window.winId()));
    EXPECT_TRUE(probe->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(probe->geometry(), first->rect());

    // Another button with the same key reports later and wins; a move of the first one wins back.
    new HiveFrameProbe("Play", second);
    QCoreApplication::processEvents();
    EXPECT_EQ(hiveFrameRegistry().lookUp("Play")->rect, QRectF(150, 120, 60, 40));
    first->move(12, 24);
    QCoreApplication::processEvents();
    EXPECT_EQ(hiveFrameRegistry().lookUp("Play")->rect, QRectF(12, 24, 90, 30));

    // A new key reports at once; the old entry stays.
    probe->setKey("Stop");
    QCoreApplication::processEvents();
    EXPECT_TRUE(hiveFrameRegistry().lookUp("Stop"));
    EXPECT_EQ(hiveFrameRegistry().entries().size(), 2u);
}

TEST(HiveFrameProbe, SwitchIsOnOnlyForExactlyOne) {
    // Read once per process, and every test runs in its own process: this one sets "1".
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    EXPECT_TRUE(hiveTestHooksEnabled());
}

TEST(HiveFrameProbe, SwitchIsOffForAnyOtherValue) {
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "true");
    EXPECT_FALSE(hiveTestHooksEnabled());
}

}  // namespace
}  // namespace tl
