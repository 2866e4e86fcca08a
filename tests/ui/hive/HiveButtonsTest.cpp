// The Hive buttons: the styles' sizes and paint, and the hexagon button acting once per click or key
// press, on mouse-down when it presses down, guarded by its latch; plus its frame probe under the
// automation switch.
#include "ui/hive/HiveButtons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "PointerEvents.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/hive/HiveFrameProbe.h"
#include "ui/hive/HiveHexButton.h"
#include "ui/hive/HiveScheme.h"

namespace tl {
namespace {

QImage paintOnBlack(const HiveButtonLook& style, QSize size, bool pressed) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    style.paint(painter, QRectF(QPointF(), size), QString(), pressed);
    return image;
}

bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(HiveButtonStyles, SizeAndPaintFollowTheStyle) {
    test::application();
    const QColor outline(94, 230, 255);
    EXPECT_EQ(HiveButtonStyle().sizeFor("Render").height(), 34);
    EXPECT_EQ(HiveSoundButtonStyle(10).sizeFor("Render").height(), 36);
    // Padding: 14 a side for the ordinary style, 22 for the prominent ones.
    EXPECT_EQ(HiveButtonStyle().sizeFor("").width(), 28);
    EXPECT_EQ(HiveAmberButtonStyle(10).sizeFor("").width(), 44);

    // Quiet with an outline: no fill, the outline as border.
    const QImage quiet = paintOnBlack(HiveButtonStyle(outline, true), {100, 34}, false);
    EXPECT_EQ(quiet.pixelColor(50, 17), QColor(Qt::black));
    EXPECT_TRUE(near(quiet.pixelColor(50, 0), outline)) << quiet.pixelColor(50, 0).name().toStdString();
    // Plain: the control fill, 70 % opaque while pressed.
    EXPECT_EQ(paintOnBlack(HiveButtonStyle(), {100, 34}, false).pixelColor(50, 17), hiveControlFill);
    EXPECT_TRUE(near(paintOnBlack(HiveButtonStyle(), {100, 34}, true).pixelColor(50, 17),
                     QColor(14 * 0.7, 21 * 0.7, 36 * 0.7)));

    // A pressed sound button in glacier: (94, 230, 255) at 80 % over the ground below.
    const QImage sound = paintOnBlack(HiveSoundButtonStyle(10), {120, 36}, true);
    EXPECT_TRUE(near(sound.pixelColor(60, 18), QColor(94 * 0.8, 230 * 0.8, 255 * 0.8)));
    EXPECT_EQ(sound.pixelColor(1, 2), QColor(Qt::black));  // cut away at the pointed end
    EXPECT_EQ(paintOnBlack(HiveAmberButtonStyle(10), {120, 36}, false).pixelColor(60, 18),
              HiveScheme::named("glacier").motion);
}

struct HexButton {
    int actions = 0;
    HiveHexButton button;
    explicit HexButton(bool pressDown)
        : button(QColor(20, 30, 48), 90, 100, pressDown, "Play", [this] { ++actions; }) {}
};

TEST(HiveHexButton, PressDownActsOnceOnTheWayDown) {
    test::application();
    const QPointF centre(45, 50);
    {
        SCOPED_TRACE("a click acts at mouse-down only");
        HexButton hex(true);
        test::press(hex.button, centre);
        EXPECT_EQ(hex.actions, 1);
        test::release(hex.button, centre);
        EXPECT_EQ(hex.actions, 1);
        EXPECT_FALSE(hex.button.latch().fired);
    }
    {
        SCOPED_TRACE("space acts once, on release");
        HexButton hex(true);
        test::key(hex.button, Qt::Key_Space);
        EXPECT_EQ(hex.actions, 1);
    }
    {
        SCOPED_TRACE("dragging out and back in does not press again");
        HexButton hex(true);
        test::press(hex.button, centre);
        test::drag(hex.button, {200, 200});
        test::drag(hex.button, centre);
        test::release(hex.button, centre);
        EXPECT_EQ(hex.actions, 1);
    }
    {
        SCOPED_TRACE("an accessibility press acts once");
        HexButton hex(true);
        hex.button.click();
        EXPECT_EQ(hex.actions, 1);
    }
    {
        SCOPED_TRACE("a corner outside the hexagon is no hit");
        HexButton hex(true);
        test::click(hex.button, {3, 3});
        test::click(hex.button, {86, 97});
        EXPECT_EQ(hex.actions, 0);
    }
    {
        SCOPED_TRACE("disabled: nothing");
        HexButton hex(true);
        hex.button.setEnabled(false);
        test::click(hex.button, centre);
        EXPECT_EQ(hex.actions, 0);
    }
}

TEST(HiveHexButton, PressSoonAfterAReleaseTimeActionWaitsForTheRelease) {
    test::application();
    using namespace std::chrono;
    const QPointF centre(45, 50);
    HexButton hex(true);
    // A release-time action still counts as just now (its time lies ahead): the press is skipped,
    // the release acts, once.
    hex.button.latch().releaseFiredAt = steady_clock::now() + seconds(60);
    test::press(hex.button, centre);
    EXPECT_EQ(hex.actions, 0);
    test::release(hex.button, centre);
    EXPECT_EQ(hex.actions, 1);

    // 0.2 s after it, a press acts again.
    hex.button.latch().releaseFiredAt = steady_clock::now() - milliseconds(200);
    test::press(hex.button, centre);
    EXPECT_EQ(hex.actions, 2);
    test::release(hex.button, centre);
    EXPECT_EQ(hex.actions, 2);
}

TEST(HiveHexButton, PlainButtonActsOnReleaseInside) {
    test::application();
    HexButton hex(false);
    test::press(hex.button, {45, 50});
    EXPECT_EQ(hex.actions, 0);
    test::release(hex.button, {45, 50});
    EXPECT_EQ(hex.actions, 1);
    test::press(hex.button, {45, 50});
    test::release(hex.button, {200, 50});  // let go outside
    EXPECT_EQ(hex.actions, 1);
    EXPECT_EQ(hex.button.toolTip(), "Play");
}

TEST(HiveHexButton, CarriesAFrameProbeUnderTheAutomationSwitch) {
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    test::application();
    HexButton hex(true);
    const auto probes = hex.button.findChildren<HiveFrameProbe*>();
    ASSERT_EQ(probes.size(), 1);
    EXPECT_EQ(probes.front()->key(), "Play");
}

TEST(HiveHexButton, HasNoFrameProbeWithoutTheSwitch) {
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "yes");
    test::application();
    HexButton hex(true);
    EXPECT_TRUE(hex.button.findChildren<HiveFrameProbe*>().isEmpty());
}

}  // namespace
}  // namespace tl
