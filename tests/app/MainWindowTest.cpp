#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include "BuildInfo.h"
#include "app/Application.h"
#include "support/TestApplication.h"

TEST(MainWindow, AboutShowsTheVersionAndBuildOfThisBuild) {
    tl::test::application();
    tl::applyApplicationIdentity();
    EXPECT_EQ(tl::MainWindow::aboutText().toStdString(),
              std::string("Tonalith ") + TONALITH_SHORT_VERSION + " (build " + TONALITH_BUILD_NUMBER + ")");
    EXPECT_EQ(QCoreApplication::applicationName(), "Tonalith");
}
