#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "support/TestApplication.h"
#include "ui/library/FocusWatch.h"

namespace tl {
namespace {

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(FocusWatch, LogsTheMainWindowLosingFocusOnlyUnderTheTestSwitchAndOncePerProcess) {
    test::application();
    QWidget before;
    FocusWatch::installIfWanted(&before);  // no switch: nothing installed
    ::setenv("TONALITH_TEST_HOOKS", "0", 1);  // any value counts
    QWidget window, second;
    FocusWatch::installIfWanted(&window);
    FocusWatch::installIfWanted(&second);
    ::unsetenv("TONALITH_TEST_HOOKS");

    testing::internal::CaptureStderr();
    for (QWidget* watched : {&before, &window, &second}) {
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(watched, &deactivate);
    }
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(logged, "[FocusWatch] main window resigned key; frontmost=? keyWindow="), 1) << logged;

    const std::string stack = FocusWatch::callStackExcerpt(3);
    EXPECT_FALSE(stack.empty());
    EXPECT_EQ(countOf(stack, "\n"), 2);
}

}  // namespace
}  // namespace tl
