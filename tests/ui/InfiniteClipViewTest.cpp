// The endless plane: recentring near an edge without moving the content, and the checkerboard of
// tiles that follows the visible area.
#include "ui/endless/InfiniteClipView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <set>

#include "support/TestApplication.h"
#include "ui/endless/IfiniteContentTileView.h"
#include "ui/endless/InfiniteDocumentView.h"

namespace tl {
namespace {

using Keys = std::set<InfiniteDocumentView::TileKey>;

Keys keys(const InfiniteDocumentView& document) {
    Keys out;
    for (const auto& [key, tile] : document.tileViewMap()) out.insert(key);
    return out;
}

// A 1000 by 1000 visible area over a document of the given size, shown offscreen.
struct Plane {
    QApplication& app = test::application();
    InfiniteClipView clip;
    InfiniteDocumentView* document = new InfiniteDocumentView;
    explicit Plane(QSize documentSize) {
        clip.setFrameShape(QFrame::NoFrame);
        clip.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        clip.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        document->resize(documentSize);
        clip.setDocumentView(document);
        clip.resize(1000, 1000);
        clip.show();
        QCoreApplication::processEvents();
    }
};

TEST(InfiniteClipView, RecentresWithinFiveHundredOfAnEdgeAndTheContentStaysPut) {
    struct Case {
        const char* name;
        QSize document;
        QPoint scrolledTo;
        QPoint offset;  // zero: no recentring
    };
    const Case cases[] = {
        {"499 from the left edge", {4000, 4000}, {499, 1500}, {1001, 0}},
        {"500 from the left edge", {4000, 4000}, {500, 1500}, {0, 0}},
        {"near the bottom: both axes centre", {4000, 4000}, {700, 2600}, {800, -1100}},
        {"odd difference rounds half away from zero", {3001, 4000}, {0, 1500}, {1001, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plane plane(c.document);
        plane.clip.scrollToPoint(c.scrolledTo);
        ASSERT_EQ(plane.clip.clipBounds().topLeft(), c.scrolledTo);
        EXPECT_EQ(plane.clip.clipRecenterOffset(), c.offset);
        EXPECT_EQ(plane.clip.recenterScheduled(), !c.offset.isNull());

        const QRect content = plane.document->visibleRect();
        const Keys tiles = keys(*plane.document);
        QCoreApplication::processEvents();  // the queued recentring
        EXPECT_FALSE(plane.clip.recenterScheduled());
        EXPECT_EQ(plane.clip.clipBounds().topLeft(), c.scrolledTo + c.offset);
        EXPECT_EQ(plane.document->visibleRect(), content);  // same content on screen
        EXPECT_EQ(keys(*plane.document), tiles);
        EXPECT_TRUE(plane.clip.clipRecenterOffset().isNull());
    }
}

TEST(InfiniteClipView, ADocumentOf4000IsCentredAt1500) {
    Plane plane({4000, 4000});
    plane.clip.scrollToPoint({0, 3000});
    const QPoint origin = plane.document->boundsOrigin();
    plane.clip.recenterClipView();
    EXPECT_EQ(plane.clip.clipBounds().topLeft(), QPoint(1500, 1500));
    EXPECT_EQ(plane.document->boundsOrigin(), origin - QPoint(1500, -1500));
    EXPECT_FALSE(plane.clip.inRecenter());
    QCoreApplication::processEvents();  // the recentring queued by the scroll finds nothing to do
    EXPECT_EQ(plane.clip.clipBounds().topLeft(), QPoint(1500, 1500));
}

TEST(InfiniteDocumentView, TilesTheEvenCellsOfTheVisibleGrid) {
    test::application();
    InfiniteDocumentView document;
    document.resize(500, 500);
    document.layoutDocumentView();
    EXPECT_EQ(keys(document), (Keys{{0, 0}, {1, 1}}));
    EXPECT_EQ(document.tileViewMap().at({0, 0})->geometry(), QRect(50, 50, 150, 150));
    EXPECT_EQ(document.tileViewMap().at({1, 1})->geometry(), QRect(300, 300, 150, 150));

    // A visible rectangle from x = -10 takes in column -1.
    document.setBoundsOrigin({-10, 0});
    document.layoutDocumentView();
    EXPECT_EQ(keys(document), (Keys{{-1, 1}, {0, 0}, {1, 1}}));
    EXPECT_EQ(document.tileViewMap().at({-1, 1})->geometry(), QRect(-200 + 10, 300, 150, 150));
}

TEST(InfiniteDocumentView, TilesThatLeaveTheViewGoAtTheNextLayout) {
    Plane plane({4000, 4000});  // recentred once shown: content 0..1000 on both axes is visible
    ASSERT_EQ(plane.document->visibleRect(), QRect(0, 0, 1000, 1000));
    const Keys before = keys(*plane.document);
    EXPECT_EQ(before.size(), 8u);  // the even half of 4 by 4 cells

    // A whole view to the right: four columns further, none of the old tiles is left.
    plane.clip.scrollToPoint(plane.clip.clipBounds().topLeft() + QPoint(1000, 0));
    ASSERT_EQ(plane.document->visibleRect(), QRect(1000, 0, 1000, 1000));
    const Keys after = keys(*plane.document);
    EXPECT_EQ(after.size(), 8u);
    for (const auto& key : after) {
        EXPECT_GE(key.first, 4);
        EXPECT_LT(key.first, 8);
    }
    EXPECT_EQ(plane.document->findChildren<IfiniteContentTileView*>().size(), qsizetype(after.size()));
}

}  // namespace
}  // namespace tl
