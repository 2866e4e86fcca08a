// The Hive shapes and the small views made from them: the hexagon's and the cut bar's corner
// points, the dot's proportions, the module header's text, the framed hexagon that lets corner
// clicks through, and the hexagonal symbol drawing.
#include "ui/hive/HiveShapes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "support/TestApplication.h"
#include "ui/hive/HiveHexSymbol.h"
#include "ui/hive/HivePanels.h"
#include "ui/hive/HiveScheme.h"

namespace tl {
namespace {

// The corners of a closed path in order, the closing repeat left out.
QList<QPointF> corners(const QPainterPath& path) {
    QPolygonF polygon = path.toFillPolygon();
    if (polygon.size() > 1 && polygon.first() == polygon.last()) polygon.removeLast();
    return QList<QPointF>(polygon.begin(), polygon.end());
}

TEST(HiveShapes, HexagonRunsClockwiseFromTheTopPoint) {
    const QRectF r(10, 20, 90, 100);
    EXPECT_EQ(corners(HiveHexagon{}.path(r)),
              (QList<QPointF>{{55, 20}, {100, 45}, {100, 95}, {55, 120}, {10, 95}, {10, 45}}));
}

TEST(HiveShapes, HexCutPointsBothEndsAndLimitsTheCutToHalfTheWidth) {
    struct Case { const char* name; double cut; QList<QPointF> points; };
    const Case cases[] = {
        {"ordinary cut", 5, {{5, 0}, {55, 0}, {60, 10}, {55, 20}, {5, 20}, {0, 10}}},
        {"cut past half the width leaves no top edge", 40, {{30, 0}, {30, 0}, {60, 10}, {30, 20}, {30, 20}, {0, 10}}},
        {"no cut is the rectangle with the side mid points", 0, {{0, 0}, {60, 0}, {60, 10}, {60, 20}, {0, 20}, {0, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(corners(HiveHexCut{c.cut}.path(QRectF(0, 0, 60, 20))), c.points);
        EXPECT_EQ(corners(hiveHexCutPath(QRectF(0, 0, 60, 20), c.cut)), c.points);
    }
}

TEST(HivePanels, DotHeaderAndFramedHexagonKeepTheirShapes) {
    test::application();
    EXPECT_EQ(HiveDot(Qt::red, 9).size(), QSize(9, 10));
    EXPECT_EQ(HiveModuleHeader("Filter Envelope", Qt::red).text(), "FILTER ENVELOPE");

    HiveHex hex(Qt::white, Qt::black, 90, 100, 2, new QLabel("A"));
    hex.show();
    // Clicks reach the hexagon's inside only; its frame's corners belong to what lies below.
    EXPECT_TRUE(hex.mask().contains(QPoint(45, 50)));
    EXPECT_TRUE(hex.mask().contains(QPoint(45, 2)));
    EXPECT_FALSE(hex.mask().contains(QPoint(3, 3)));
    EXPECT_FALSE(hex.mask().contains(QPoint(86, 97)));

    QImage image(90, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    hex.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(1, 50), QColor(Qt::white));  // the edge along the left side
    EXPECT_EQ(image.pixelColor(20, 50), QColor(Qt::black)); // the fill inside
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);            // nothing in the corner
}

TEST(HiveHexSymbol, DrawsTheTintedSymbolOnTheHexagonOrTheHexagonAlone) {
    test::application();
    const QColor fill(20, 30, 48), tint(94, 230, 255), stroke(255, 181, 71);
    struct Case { const char* symbol; QColor centre; };
    const Case cases[] = {{"play.fill", tint}, {"stop.fill", tint}, {"no.such.symbol", fill}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        QImage image(100, 112, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        EXPECT_TRUE(drawHiveHexSymbol(painter, fill, stroke, c.symbol, tint, QRectF(0, 0, 100, 112), 104));
        painter.end();
        EXPECT_EQ(image.pixelColor(50, 56), c.centre);
        EXPECT_EQ(image.pixelColor(50, 18), fill);          // inside the hexagon, above the symbol
        EXPECT_EQ(image.pixelColor(50, 1).rgb(), stroke.rgb()); // the outline at the top point
        EXPECT_EQ(image.pixelColor(3, 3).alpha(), 0);          // outside the hexagon
    }
}

}  // namespace
}  // namespace tl
