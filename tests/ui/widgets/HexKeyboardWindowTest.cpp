#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include "foundation/Settings.h"
#include "platform/Notifications.h"
#include "support/TestApplication.h"
#include "ui/hive/PointerEvents.h"
#include "ui/widgets/HexKeyboardView.h"
#include "ui/widgets/HexKeyboardWindow.h"

TEST(HexKeyboardWindow, KeySizeComesFromTheEnclosingHeight) {
    const std::pair<double, double> cases[] = {{128, 60}, {208, 100}, {100, 60}, {0, 60}, {209, 100}, {300, 146}};
    for (const auto& [height, key] : cases) {
        SCOPED_TRACE(height);
        EXPECT_EQ(tl::hexKeyboardWindowKeySize(height), key);
    }
}

TEST(HexKeyboardWindow, ShowsOneKeyboardFromC1AndRemembersWhetherItWasLeftOpen) {
    tl::test::application();
    tl::Settings::setShowKeyboard(false);
    auto controller = tl::HexKeyboardWindowController::create();
    EXPECT_EQ(controller->window(), nullptr);  // built when first shown
    std::vector<int64_t> pressed, announced;
    controller->onPress = [&pressed](int64_t key) { pressed.push_back(key); };
    tl::Observation observation = tl::NotificationCenter::shared().observe(
        tl::hexKeyboardDidPressKey, [&announced](const tl::Notification& n) { announced.push_back(*tl::hexKeyboardPressedKey(n)); });

    controller->showWindow();
    QWidget* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(tl::Settings::showKeyboard());
    EXPECT_GE(window->width(), 614);
    EXPECT_GE(window->height(), 189);

    auto* keyboard = window->findChild<tl::HexKeyboardView*>();
    ASSERT_NE(keyboard, nullptr);
    const double key = *keyboard->options().keySize;
    // Keys and the scroll bar under them fit the window's height.
    const QScrollBar* scrollBar = window->findChild<QScrollArea*>()->horizontalScrollBar();
    EXPECT_LE(2 * key + scrollBar->sizeHint().height(), controller->enclosingView()->height());
    EXPECT_GE(key, 60);
    EXPECT_EQ(keyboard->buttons().size(), 85u);
    EXPECT_EQ(keyboard->size(), QSize(int(50 * key), int(2 * key)));
    EXPECT_EQ(keyboard->buttons()[36]->label(), "C4");
    EXPECT_EQ(keyboard->buttons()[0]->label(), "C1");
    EXPECT_EQ(keyboard->buttons()[84]->label(), "C8");
    // The keyboard is far wider than the window and scrolls sideways.
    EXPECT_GT(keyboard->width(), window->width());

    for (const int64_t note : {int64_t(36), int64_t(0)}) tl::test::click(*keyboard, QRectF(keyboard->buttons()[note]->geometry()).center());
    EXPECT_EQ(pressed, (std::vector<int64_t>{12, -24}));
    EXPECT_EQ(announced, (std::vector<int64_t>{12, -24}));

    // A taller window keeps its keys.
    window->resize(window->width(), window->height() + 200);
    QApplication::processEvents();
    EXPECT_EQ(window->findChild<tl::HexKeyboardView*>()->size(), QSize(int(50 * key), int(2 * key)));

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(tl::Settings::showKeyboard());
    controller->showWindow();
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->isVisible());
}
