#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include "BuildInfo.h"
#include "app/Application.h"
#include "support/TestApplication.h"

TEST(MainWindow, TheApplicationCarriesTheVersionAndBuildOfThisBuild) {
    tl::test::application();
    tl::applyApplicationIdentity();
    EXPECT_EQ(QCoreApplication::applicationVersion().toStdString(),
              std::string(TONALITH_SHORT_VERSION) + " (build " + TONALITH_BUILD_NUMBER + ")");
    EXPECT_EQ(QCoreApplication::applicationName(), "Tonalith");
}
