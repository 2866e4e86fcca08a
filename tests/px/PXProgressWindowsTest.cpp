#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "px/PXAudioCursorWindow.h"
#include "px/PXFloatingProgressIndicator.h"
#include "px/PXHexSpinnerView.h"
#include "support/TestApplication.h"

using namespace px;


TEST(PXHexSpinnerView, BrightHexagonLeadsAFadingTailOfTwo) {
    const double expected[6] = {1.0, 0.55, 0.3, 0.14, 0.14, 0.14};
    for (int phase = 0; phase < 6; ++phase)
        for (int d = 0; d < 6; ++d) EXPECT_EQ(PXHexSpinnerView::hexagonAlpha(phase, (phase - d + 6) % 6), expected[d]);

    tl::test::application();
    PXHexSpinnerView spinner;
    spinner.resize(40, 40);
    spinner.setPhase(0);
    QImage image = spinner.grab().toImage();
    // Hexagon 0 sits straight up (fully bright), hexagon 3 straight down (dim).
    const QColor top = image.pixelColor(20, 20 - 13);
    const QColor bottom = image.pixelColor(20, 20 + 13);
    EXPECT_GT(top.alphaF(), 0.9);
    EXPECT_LT(bottom.alphaF(), 0.3);
    EXPECT_GT(bottom.alphaF(), 0.05);
    spinner.start();
    EXPECT_TRUE(spinner.isSpinning());
    spinner.stop();
    EXPECT_FALSE(spinner.isSpinning());
}

TEST(PXFloatingProgressIndicator, ShowsOnlyWhileAttachedAndResizesOnNewHeight) {
    tl::test::application();
    QWidget window;
    window.resize(300, 200);
    window.show();
    PXFloatingProgressIndicator indicator(QRectF(0, 0, 100, 50));
    indicator.showProgressAtPoint(QPointF(10, 10), 44);
    EXPECT_EQ(indicator.alpha(), 0);

    indicator.createProgressForWindow(&window);
    EXPECT_TRUE(indicator.spinner()->isSpinning());
    indicator.showProgressAtPoint(QPointF(10, 10), 44);
    EXPECT_EQ(indicator.alpha(), 0.96);
    EXPECT_EQ(indicator.size(), QSize(44, 44));
    indicator.setGroundColor(QColor(Qt::red), QColor(), QColor(Qt::blue));
    EXPECT_EQ(indicator.contentView()->groundColor(), QColor(Qt::red));
    EXPECT_EQ(indicator.spinner()->accentColor(), QColor(Qt::blue));

    indicator.stopProgressForWindow(&window);
    EXPECT_EQ(indicator.alpha(), 0);
    EXPECT_FALSE(indicator.spinner()->isSpinning());
    EXPECT_EQ(indicator.cursorParentWindow(), nullptr);
}

TEST(PXAudioCursorWindow, MovesOnlyWhenAttachedAndResizesOnlyOnNewHeight) {
    tl::test::application();
    QWidget window, other;
    window.resize(300, 200);
    window.show();
    PXAudioCursorWindow cursor(QRectF(0, 0, 300, 80));
    EXPECT_EQ(cursor.width(), 2);
    cursor.setNewPoint(QPointF(5, 5), 80);
    EXPECT_EQ(cursor.alpha(), 0);

    cursor.addCurosrToWindow(&window);
    cursor.setNewPoint(QPointF(20, 10), 80);
    EXPECT_EQ(cursor.alpha(), 0.7);
    EXPECT_EQ(cursor.height(), 80);
    const QPoint first = cursor.pos();
    cursor.setNewPoint(QPointF(40, 10), 80);
    EXPECT_EQ(cursor.pos().x() - first.x(), 20);
    EXPECT_EQ(cursor.height(), 80);
    cursor.setNewPoint(QPointF(40, 10), 50);
    EXPECT_EQ(cursor.height(), 50);

    cursor.hideUntilMove();
    EXPECT_EQ(cursor.alpha(), 0);
    // Attaching to the same window again changes nothing but the remembered parent.
    cursor.setNewPoint(QPointF(40, 10), 50);
    cursor.addCurosrToWindow(&window);
    EXPECT_EQ(cursor.alpha(), 0.7);

    // Remembered but not attached: a move hides it instead.
    cursor.removeCurosrFromWindow(&window);
    EXPECT_EQ(cursor.cursorParentWindow(), nullptr);
    cursor.setNewPoint(QPointF(40, 10), 50);
    EXPECT_EQ(cursor.alpha(), 0);
}
