// The Hive row selection drawn by the row delegate: the tint across the whole row and the accent
// bar at its leading edge, drawn the same without the focus, and not at all when switched off.
#include "ui/hive/HiveRowView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListView>
#include <QStringListModel>

#include "support/TestApplication.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveSchemeStore.h"

namespace tl {
namespace {

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
}

QImage renderSelectedRow(bool showsSelection) {
    static QStringListModel model(QStringList{"kick", "snare", "hat"});
    QListView view;
    auto* rows = new HiveRowView(&view);
    rows->setShowsSelection(showsSelection);
    view.setItemDelegate(rows);
    view.setModel(&model);
    view.setFrameShape(QFrame::NoFrame);
    view.setUniformItemSizes(true);
    QPalette colours = view.palette();
    colours.setColor(QPalette::Base, Qt::black);
    view.setPalette(colours);
    view.resize(200, 120);
    view.doItemsLayout();
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
    // Never shown, never focused: the selection must not depend on either.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&image);
    return image;
}

TEST(HiveRowView, DrawsTheTintAndAccentBarAcrossTheSelectedRowWithoutFocus) {
    test::application();
    HiveSchemeStore::shared().setScheme(HiveScheme::named("ember"));

    const QImage image = renderSelectedRow(true);
    // Find the selected row from the tint in the middle column.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(100, y).rgb() == hiveSelectionTint().rgb()) {
            if (top < 0) top = y;
            bottom = y;
        }
    ASSERT_GT(top, 0) << "no tinted row";
    const int middle = (top + bottom) / 2;
    EXPECT_EQ(image.pixelColor(190, middle).rgb(), hiveSelectionTint().rgb());  // spans the row
    EXPECT_EQ(image.pixelColor(197, middle), QColor(Qt::black));                 // inset 4 at each end
    EXPECT_EQ(image.pixelColor(2, middle), QColor(Qt::black));
    // The 3-point accent bar, its edges softened by antialiasing.
    EXPECT_TRUE(near(image.pixelColor(6, middle), HiveScheme::named("ember").sound));
    EXPECT_EQ(image.pixelColor(100, 2), QColor(Qt::black));                // other rows untouched

    const QImage plain = renderSelectedRow(false);
    for (int y = 0; y < plain.height(); ++y) ASSERT_NE(plain.pixelColor(100, y).rgb(), hiveSelectionTint().rgb()) << y;
}

}  // namespace
}  // namespace tl
