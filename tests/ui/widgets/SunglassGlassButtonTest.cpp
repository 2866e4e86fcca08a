// The glass button: a quiet fill that doubles in opacity while pressed, a border inside the shape,
// and the size of the padded label.
#include "ui/widgets/SunglassGlassButton.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "support/TestApplication.h"

namespace tl {
namespace {

// The button drawn over black; red channel of a pixel, 0…255.
int redAt(bool pressed, QPoint at, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    SunglassGlassButton{}.paint(painter, QRectF(QPointF(0, 0), size), "", pressed);
    painter.end();
    return qRed(image.pixel(at));
}

TEST(SunglassGlassButton, PressedFillIsTwiceAsOpaqueAndTheBorderStaysInside) {
    test::application();
    const QSize size(80, 26);
    const QPoint inside(40, 13), onBorder(0, 13);
    EXPECT_NEAR(redAt(false, inside, size), 0.06 * 255, 1);
    EXPECT_NEAR(redAt(true, inside, size), 0.12 * 255, 1);
    // The outermost pixel column holds the border over the fill, pressed or not.
    EXPECT_NEAR(redAt(false, onBorder, size), (0.06 + 0.08 * 0.94) * 255, 1.5);
    EXPECT_NEAR(redAt(true, onBorder, size) - redAt(true, inside, size),
                redAt(false, onBorder, size) - redAt(false, inside, size), 1.5);
}

TEST(SunglassGlassButton, IsThePaddedLabelsSizeInWarmWhiteSystemText) {
    test::application();
    const QFontMetricsF metrics(SunglassGlassButton::font());
    EXPECT_EQ(SunglassGlassButton::font().pointSizeF(), 12);
    EXPECT_EQ(SunglassGlassButton{}.sizeFor("Render"),
              QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance("Render") + 20)),
                    static_cast<int>(std::ceil(metrics.height() + 10))));
    HiveButton button("Render", std::make_shared<SunglassGlassButton>());
    EXPECT_EQ(button.sizeHint(), SunglassGlassButton{}.sizeFor("Render"));
    EXPECT_EQ(SunglassColors::text, QColor::fromRgbF(0.961f, 0.949f, 0.925f));
}

}  // namespace
}  // namespace tl
