#include "px/PXGraphicUtils.h"

#include <gtest/gtest.h>

#include "support/TestApplication.h"

using namespace px;

namespace {

QRgb colour(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)).rgba(); }

const QRgb kBar = colour(0.7, 0.35, 1.0), kBeat = colour(0.6, 0.35, 1.0), kQuarter = colour(0.5, 0.35, 1.0);

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The colour a column shows anywhere in its height, or 0 when it stays empty.
QRgb columnColour(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(x, y)) != 0) return image.pixel(x, y);
    return 0;
}

}  // namespace

TEST(PXGraphicUtils, MeasureGuidesThinOutWithManyBeats) {
    // One column per line (rect width = 4n): bars every 16, beats every 4, quarters between.
    struct Case { int64_t beats; QRgb at0, at4, at1; };
    const Case cases[] = {
        {2, kBar, kBeat, kQuarter},
        {48, kBar, kBeat, kQuarter},
        {49, kBar, kBeat, 0},
        {128, kBar, kBeat, 0},
        {129, kBar, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beats);
        const int width = int(4 * c.beats);
        QImage image = blank(width, 20);
        QPainter painter(&image);
        PXGraphicsContext context{painter, 20};
        PXGraphicUtils::drawMesaureGuides(context, c.beats, QRectF(0, 0, width, 19));
        painter.end();
        EXPECT_EQ(columnColour(image, 0), c.at0);
        EXPECT_EQ(columnColour(image, 4), c.at4);
        EXPECT_EQ(columnColour(image, 1), c.at1);
        if (c.beats > 16) EXPECT_EQ(columnColour(image, 16 * 4 / 4 * 4), kBar);  // line 64 is a bar
    }
    // The beat lines are dashed 3 on, 1 off; the bar lines are solid.
    QImage image = blank(8, 20);
    QPainter painter(&image);
    PXGraphicsContext context{painter, 20};
    PXGraphicUtils::drawMesaureGuides(context, 2, QRectF(0, 0, 8, 19));
    painter.end();
    int beatGaps = 0, barGaps = 0;
    for (int y = 0; y < 20; ++y) {
        beatGaps += qAlpha(image.pixel(4, y)) == 0;
        barGaps += qAlpha(image.pixel(0, y)) == 0;
    }
    EXPECT_EQ(barGaps, 0);
    EXPECT_EQ(beatGaps, 5);

    QImage none = blank(8, 8);
    QPainter nonePainter(&none);
    PXGraphicsContext noneContext{nonePainter, 8};
    PXGraphicUtils::drawMesaureGuides(noneContext, 0, QRectF(0, 0, 8, 8));
    nonePainter.end();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(columnColour(none, x), 0u);
}

TEST(PXGraphicUtils, FlagLabelHangsAwayFromTheRectsMiddle) {
    tl::test::application();
    const QRgb red = colour(0.75, 0, 0);
    struct Case { double x; bool labelLeft; };
    for (const Case c : {Case{40, false}, Case{160, true}}) {
        SCOPED_TRACE(c.x);
        QImage image = blank(200, 60);
        QPainter painter(&image);
        PXGraphicsContext context{painter, 60};
        PXGraphicUtils::drawFlag(context, QRectF(0, 0, 200, 60), c.x, 0.75, 0, 0, "Max -3.00 dB");
        painter.end();
        // The box's top edge is the rect's top (row 0 of the image).
        EXPECT_EQ(image.pixel(int(c.x) + (c.labelLeft ? -3 : 3), 1), red);
        EXPECT_EQ(qAlpha(image.pixel(int(c.x) + (c.labelLeft ? 3 : -3), 1)), 0);
        EXPECT_NE(qAlpha(image.pixel(int(c.x), 50)), 0);  // the line runs the full height
    }
}

TEST(PXGraphicUtils, HitBoxesStopAtTheLeftEdge) {
    const QRectF rect(0, 0, 300, 100);  // top at 100
    struct Case { const char* name; bool hit; };
    const Case cases[] = {
        {"knob x=5 box from 5", PXGraphicUtils::knobControlLineIsHit({5, 90}, rect, 5)},
        {"knob x=100 box from 92", PXGraphicUtils::knobControlLineIsHit({92, 86}, rect, 100)},
        {"knob right edge open", !PXGraphicUtils::knobControlLineIsHit({112, 90}, rect, 100)},
        {"knob below", !PXGraphicUtils::knobControlLineIsHit({100, 85}, rect, 100)},
        {"knob x=5 left of box", !PXGraphicUtils::knobControlLineIsHit({4, 90}, rect, 5)},
        {"slice 20 x 15", PXGraphicUtils::knobSliceMarkerControlLineIsHit({111, 14}, rect, 100)},
        {"slice above", !PXGraphicUtils::knobSliceMarkerControlLineIsHit({100, 15}, rect, 100)},
        {"linear end capped", PXGraphicUtils::linearControlLineIsHit({205, 45}, {50, 20}, {200, 50}, false, true)},
        {"linear end uncapped", !PXGraphicUtils::linearControlLineIsHit({205, 45}, {50, 20}, {200, 50}, true, false)},
        {"linear start near edge", PXGraphicUtils::linearControlLineIsHit({8, 10}, {8, 20}, {200, 50}, true, false)},
        {"linear start left of edge", !PXGraphicUtils::linearControlLineIsHit({7, 10}, {8, 20}, {200, 50}, true, false)},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.hit) << c.name;
}

TEST(PXGraphicUtils, SliceMarkerBarIsDoubledAndKnobSitsNearTheBottom) {
    tl::test::application();
    const QRgb green = colour(0, 1, 0);
    QImage image = blank(100, 60);
    QPainter painter(&image);
    PXGraphicsContext context{painter, 60};
    PXGraphicUtils::drawKnobSliceMarkerControlLine(context, QRectF(0, 0, 100, 59), 30, 0, 1, 0, true, std::nullopt);
    PXGraphicUtils::drawMeasureMarker(context, QRectF(0, 0, 100, 59), 70, 0, 1, 0, false, std::nullopt);
    painter.end();
    EXPECT_EQ(image.pixel(30, 20), green);
    EXPECT_EQ(image.pixel(29, 20), green);
    EXPECT_EQ(qAlpha(image.pixel(28, 20)), 0);
    // The knob: centred 7 above the bottom (painter y 53), green inside, a white ring at radius 5.
    EXPECT_EQ(image.pixel(31, 52), green);
    EXPECT_EQ(image.pixel(32, 53), green);
    EXPECT_GT(qRed(image.pixel(35, 53)), 200);  // antialiased, so nearly white
    EXPECT_GT(qBlue(image.pixel(35, 53)), 200);
    EXPECT_EQ(qAlpha(image.pixel(38, 53)), 0);
    // The measure marker: dashed, single, no knob.
    int gaps = 0;
    for (int y = 0; y < 60; ++y) gaps += qAlpha(image.pixel(70, y)) == 0;
    EXPECT_GT(gaps, 10);
    EXPECT_EQ(qAlpha(image.pixel(69, 20)), 0);
    EXPECT_EQ(qAlpha(image.pixel(73, 53)), 0);
}

TEST(PXGraphicUtils, TintColoursOnlyOpaquePixels) {
    QImage image = blank(2, 1);
    image.setPixel(0, 0, qRgba(10, 20, 30, 255));
    const QImage untinted = imageWithColorTint(image, std::nullopt);
    EXPECT_EQ(untinted, image);
    EXPECT_NE(untinted.constBits(), image.constBits());

    const QImage tinted = imageWithColorTint(image, QColor(255, 0, 0));
    EXPECT_EQ(tinted.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(tinted.pixel(1, 0)), 0);
}

TEST(PXGraphicUtils, LabelFontAndScreens) {
    EXPECT_EQ(PXGraphicUtils::widestScreeWidth(), 0.0f);  // no application, no screens
    tl::test::application();
    EXPECT_GT(PXGraphicUtils::widestScreeWidth(), 0.0f);  // the offscreen platform's one screen
    EXPECT_GT(PXGraphicUtils::labelFont().pointSizeF(), 0);
}
