// The plug-in crash notice: its texts for one and for several plug-ins, and the sheet the dock
// shows on its main window, or not at all when that window is hidden.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#include "support/TestApplication.h"
#include "ui/shell/PluginCrashNotice.h"
#include "ui/shell/ToolDock.h"

namespace tl {
namespace {

TEST(PluginCrashNotice, OneNameIsInTheMessageAndNotRepeatedBelow) {
    const auto text = pluginCrashNoticeText({"mda Delay"});
    EXPECT_EQ(text.message, "mda Delay closed Tonalith last time");
    EXPECT_EQ(text.informativeText.rfind("It was loading when Tonalith quit unexpectedly. It will now run in a "
                                         "separate process",
                                         0),
              0u);
    EXPECT_EQ(text.informativeText.find("mda Delay"), std::string::npos);
}

TEST(PluginCrashNotice, SeveralNamesAreJoinedInTheInformativeText) {
    const auto text = pluginCrashNoticeText({"A", "B"});
    EXPECT_EQ(text.message, "These plug-ins closed Tonalith last time");
    EXPECT_EQ(text.informativeText.rfind("A, B \u2014 they were loading when Tonalith quit unexpectedly. They will "
                                         "now run",
                                         0),
              0u);
    EXPECT_NE(text.informativeText.find("The next Tonalith update tries it the usual way again."), std::string::npos);
}

// A main window with the dock installed around a Library stand-in, as the start-up builds it.
struct DockedWindow {
    QApplication& app = test::application();
    QMainWindow window;
    DockedWindow() {
        window.setCentralWidget(new QWidget);
        auto* library = new QWidget(window.centralWidget());
        window.resize(1200, 800);
        window.show();
        ToolDock::installIn(window, *library);
    }
    QList<QMessageBox*> notices() const { return window.findChildren<QMessageBox*>("quarantineNotice"); }
};

TEST(PluginCrashNotice, TheDockShowsTheNoticeAsASheetOnItsMainWindow) {
    DockedWindow docked;
    ToolDock::showQuarantineNotice({"A", "B"});
    const auto notices = docked.notices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.front()->text().toStdString(), "These plug-ins closed Tonalith last time");
    EXPECT_EQ(notices.front()->informativeText().toStdString(), pluginCrashNoticeText({"A", "B"}).informativeText);
    EXPECT_EQ(notices.front()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(notices.front()->isVisible());
}

TEST(PluginCrashNotice, AHiddenMainWindowGetsNoNotice) {
    DockedWindow docked;
    docked.window.hide();
    ToolDock::showQuarantineNotice({"mda Delay"});
    QApplication::processEvents();
    EXPECT_TRUE(docked.notices().isEmpty());
    // Nothing is retried once the window is back.
    docked.window.show();
    QApplication::processEvents();
    EXPECT_TRUE(docked.notices().isEmpty());
}

}  // namespace
}  // namespace tl
