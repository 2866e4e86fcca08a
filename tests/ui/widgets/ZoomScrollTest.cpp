// The zoom and scroll bar: the 1-2-5 zoom ladder, the thumb's geometry, how a press picks what a
// drag does, the edge drags' zoom, and the bar's calls to its owner (zoom told on every step, Fit's
// scroll to the start, the edge drag's start and end, a pinch's end, the lit look's 0.6 s).
#include "ui/widgets/ZoomScroll.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <vector>

#include "WidgetShots.h"
#include "support/TestApplication.h"
#include "ui/hive/HiveScheme.h"

namespace tl {
namespace {

using namespace ZoomScrollMath;

TEST(ZoomScrollMath, ZoomStepsFollowTheLadderWithinTheLimits) {
    struct Case { const char* name; double a, b; bool zoomIn; double from; std::vector<double> steps; };
    const Case cases[] = {
        {"in, clamped at the top", 0.5, 240, true, 100, {200, 240, 240}},
        {"out to the bottom", 0.5, 240, false, 100, {50, 20, 10, 5, 2, 1, 0.5, 0.5}},
        {"in from between rungs", 0.5, 240, true, 75, {100}},
        {"out from between rungs", 0.5, 240, false, 75, {50}},
        {"swapped limits behave the same", 240, 0.5, true, 100, {200, 240}},
        {"in up to 5000", 10, 5000, true, 100, {200, 500, 1000, 2000, 5000, 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double pps = c.from;
        for (double expected : c.steps) {
            pps = zoomStep(c.zoomIn, pps, Limits::of(c.a, c.b));
            EXPECT_NEAR(pps, expected, expected * 1e-9);
        }
    }
    EXPECT_NEAR(niceSecondsPerPixel(true, 0.3, Limits::of(0.5, 240)), 0.2, 1e-12);
    EXPECT_NEAR(niceSecondsPerPixel(false, 0.3, Limits::of(0.5, 240)), 0.5, 1e-12);
}

TEST(ZoomScrollMath, ThumbWidthStandsForTheZoomOnALogScale) {
    const Limits limits = Limits::of(0.5, 240);
    EXPECT_DOUBLE_EQ(thumbWidth(400, 0.5, limits), 400);
    EXPECT_NEAR(thumbWidth(400, std::sqrt(0.5 * 240), limits), 212, 1e-9);  // the geometric middle
    EXPECT_NEAR(thumbWidth(400, 240, limits), 24, 1e-9);
    EXPECT_DOUBLE_EQ(thumbWidth(400, 0.1, limits), 400);   // below the range: the whole track
    EXPECT_NEAR(thumbWidth(400, 1000, limits), 24, 1e-9);  // above it: the narrowest
    // A lower limit of 0.001 or less counts as 0.001.
    EXPECT_DOUBLE_EQ(thumbWidth(400, 0.01, Limits::of(0, 10)), thumbWidth(400, 0.01, Limits::of(0.001, 10)));
    EXPECT_NEAR(thumbWidth(400, std::sqrt(0.001 * 10), Limits::of(-5, 10)), 212, 1e-9);
}

TEST(ZoomScrollMath, ThumbPlaceStandsForTheScrollOffset) {
    const Limits limits = Limits::of(0.5, 240);
    // At the middle zoom the thumb is 212 wide on a 400 track, with 188 of travel.
    const double middle = std::sqrt(120.0);
    Timeline t{400, 300, 1000 / middle, middle, 0};  // 1000 wide content, 700 scrollable
    EXPECT_NEAR(thumb(t, limits).left, 0, 1e-9);
    t.scrollX = 350;
    EXPECT_NEAR(thumb(t, limits).left, 94, 1e-9);
    t.scrollX = 2000;  // past the end: held at the right end
    EXPECT_NEAR(thumb(t, limits).right, 400, 1e-9);

    Timeline shortOne{400, 300, 200 / middle, middle, 50};  // no wider than the visible width
    EXPECT_DOUBLE_EQ(thumb(shortOne, limits).left, 0);
    EXPECT_EQ(windowDragScrollX(80, 0, shortOne, thumb(shortOne, limits)), std::nullopt);

    t.scrollX = 0;
    EXPECT_NEAR(*windowDragScrollX(94, 0, t, thumb(t, limits)), 350, 1e-9);
    EXPECT_NEAR(*windowDragScrollX(-50, 100, t, thumb(t, limits)), 0, 1e-9);
    // A press beside the thumb centres it under the pointer: at 200 the left end goes to 94.
    EXPECT_NEAR(jumpScrollX(200, t, thumb(t, limits)), 350, 1e-9);
    EXPECT_NEAR(jumpScrollX(399, t, thumb(t, limits)), 700, 1e-9);
}

TEST(ZoomScrollMath, APressPicksTheDragMode) {
    using M = ZoomScrollDragMode;
    struct Case { const char* name; Thumb thumb; double x; M mode; bool jump; };
    const Case cases[] = {
        {"narrow thumb, just right of its left end", {100, 124}, 116, M::leftEdge, false},
        {"narrow thumb, further right", {100, 124}, 117, M::rightEdge, false},
        {"narrow thumb, left of it within reach", {100, 124}, 84, M::leftEdge, false},
        {"narrow thumb, right of it within reach", {100, 124}, 140, M::rightEdge, false},
        {"track beside the thumb", {100, 124}, 141, M::window, true},
        {"track before the thumb", {100, 124}, 83, M::window, true},
        {"middle of a wide thumb", {100, 300}, 200, M::window, false},
        {"left end of a wide thumb", {100, 300}, 110, M::leftEdge, false},
        {"right end of a wide thumb", {100, 300}, 290, M::rightEdge, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DragStart start = dragStart(c.x, c.thumb);
        EXPECT_EQ(start.mode, c.mode);
        EXPECT_EQ(start.jump, c.jump);
    }
}

TEST(ZoomScrollMath, EdgeDragsZoomByTheThumbWidth) {
    using M = ZoomScrollDragMode;
    const Limits limits = Limits::of(0.5, 240);
    const double middle = std::sqrt(120.0);  // 212 wide on a 400 track
    struct Case { const char* name; M mode; double tx; double width; };
    const Case cases[] = {
        {"left end dragged left widens", M::leftEdge, -50, 262},
        {"left end dragged right narrows", M::leftEdge, 50, 162},
        {"right end dragged right widens", M::rightEdge, 50, 262},
        {"right end dragged left narrows", M::rightEdge, -50, 162},
        {"stops at the whole track", M::rightEdge, 500, 400},
        {"stops at the narrowest", M::leftEdge, 500, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double zoom = edgeDragZoom(c.mode, c.tx, middle, 400, limits);
        EXPECT_NEAR(thumbWidth(400, zoom, limits), c.width, 1e-9);
    }
    EXPECT_NEAR(edgeDragZoom(M::rightEdge, 500, middle, 400, limits), 0.5, 1e-12);
    EXPECT_NEAR(edgeDragZoom(M::leftEdge, 500, middle, 400, limits), 240, 1e-9);
    // A start outside the limits starts from the clamped width.
    EXPECT_NEAR(edgeDragZoom(M::leftEdge, 0, 5000, 400, limits), 240, 1e-9);
}

// An owner of the bar: a timeline with its zoom and offset, and a record of what the bar told it.
struct Owner {
    double pps = 100;
    QPointF offset{0, 7};
    double seconds = 60;
    std::vector<std::tuple<double, double, bool>> zooms;
    std::vector<std::pair<double, bool>> scrolls;
    std::vector<bool> edgeDrags;
    int fits = 0;

    ZoomScroll::Bindings bindings(bool ownScroll = true) {
        ZoomScroll::Bindings b;
        b.pixelsPerSecond = [this] { return pps; };
        b.setPixelsPerSecond = [this](double v) { pps = v; };
        b.scrollOffset = [this] { return offset; };
        b.setScrollOffset = [this](QPointF p) { offset = p; };
        b.totalTimelineSeconds = [this] { return seconds; };
        b.minPPS = 0.5;
        b.maxPPS = 240;
        b.onZoom = [this](double a, double z, bool discrete) { zooms.emplace_back(a, z, discrete); };
        if (ownScroll)
            b.setScrollX = [this](double x, bool flag) {
                scrolls.emplace_back(x, flag);
                offset.setX(x);
            };
        b.onZoomDraggingChanged = [this](bool on) { edgeDrags.push_back(on); };
        b.fitAction = [this] {
            ++fits;
            pps = 10;
        };
        b.oneToOneAction = [this] { pps = 100; };
        return b;
    }
};

void waitFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(ZoomScroll, ButtonsTellTheOwnerOnEveryPress) {
    test::application();
    Owner owner;
    ZoomScroll bar(owner.bindings());
    ASSERT_TRUE(bar.fitButton() && bar.oneToOneButton());
    EXPECT_EQ(bar.zoomOutButton()->toolTip(), "Zoom Out");
    EXPECT_EQ(bar.zoomInButton()->shortcut(), QKeySequence(Qt::Key_Equal));
    EXPECT_EQ(bar.zoomOutButton()->shortcut(), QKeySequence(Qt::Key_Minus));
    EXPECT_EQ(bar.fitButton()->shortcut(), QKeySequence(Qt::Key_0));

    bar.zoomInButton()->click();
    bar.zoomInButton()->click();
    bar.zoomInButton()->click();  // already at the top: told all the same
    EXPECT_EQ(owner.pps, 240);
    ASSERT_EQ(owner.zooms.size(), 3u);
    EXPECT_EQ(owner.zooms[2], std::make_tuple(240.0, 240.0, true));

    owner.zooms.clear();
    owner.offset.setX(300);
    bar.fitButton()->click();
    EXPECT_EQ(owner.fits, 1);
    EXPECT_EQ(owner.zooms, (std::vector<std::tuple<double, double, bool>>{{240, 10, true}}));
    EXPECT_EQ(owner.scrolls, (std::vector<std::pair<double, bool>>{{0, true}}));

    owner.zooms.clear();
    bar.oneToOneButton()->click();  // 100% zooms but does not scroll
    EXPECT_EQ(owner.zooms, (std::vector<std::tuple<double, double, bool>>{{10, 100, true}}));
    EXPECT_EQ(owner.scrolls.size(), 1u);

    Owner plain;
    auto b = plain.bindings();
    b.fitAction = nullptr;
    b.oneToOneAction = nullptr;
    ZoomScroll bare(std::move(b));
    EXPECT_EQ(bare.fitButton(), nullptr);
    EXPECT_EQ(bare.oneToOneButton(), nullptr);
}

TEST(ZoomScroll, OnlyEdgeDragsTellTheOwnerTheyStartAndEnd) {
    test::application();
    Owner owner;
    owner.pps = std::sqrt(120.0);
    owner.seconds = 600;
    ZoomScroll bar(owner.bindings());
    bar.resize(600, 34);
    bar.show();
    const Thumb thumb = bar.thumb();
    ASSERT_GT(thumb.width(), 100);

    // Middle of the thumb: scrolls, no edge calls.
    bar.dragChanged({(thumb.left + thumb.right) / 2, 17}, 0);
    EXPECT_EQ(bar.activeDrag(), ZoomScrollDragMode::window);
    EXPECT_TRUE(bar.isSliding());
    bar.dragChanged({(thumb.left + thumb.right) / 2, 17}, 40);
    EXPECT_GT(owner.offset.x(), 0);
    EXPECT_EQ(owner.offset.y(), 7);
    bar.dragEnded();
    EXPECT_FALSE(bar.isSliding());
    EXPECT_TRUE(owner.edgeDrags.empty());

    // Beside the thumb: jumps, then drags on from there, still no edge calls.
    owner.offset.setX(0);
    owner.scrolls.clear();
    bar.dragChanged({bar.timeline().trackWidth - 1, 17}, 0);
    ASSERT_FALSE(owner.scrolls.empty());
    EXPECT_NEAR(owner.scrolls.front().first, bar.timeline().scrollableWidth(), 1e-6);
    bar.dragEnded();
    EXPECT_TRUE(owner.edgeDrags.empty());

    // The thumb's right end: zooms while dragging, told false at the end.
    owner.zooms.clear();
    const Thumb now = bar.thumb();
    bar.dragChanged({now.right, 17}, 0);
    EXPECT_EQ(owner.edgeDrags, std::vector<bool>{true});
    EXPECT_TRUE(owner.zooms.empty());  // pressing an end does not zoom yet
    bar.dragChanged({now.right, 17}, 30);
    ASSERT_EQ(owner.zooms.size(), 1u);
    EXPECT_LT(std::get<1>(owner.zooms[0]), std::sqrt(120.0) * 0.9);  // wider thumb: less zoom
    EXPECT_FALSE(std::get<2>(owner.zooms[0]));
    EXPECT_NEAR(owner.pps, edgeDragZoom(ZoomScrollDragMode::rightEdge, 30, std::sqrt(120.0), bar.timeline().trackWidth,
                                        bar.limits()), 1e-9);
    bar.dragEnded();
    EXPECT_EQ(owner.edgeDrags, (std::vector<bool>{true, false}));
}

TEST(ZoomScroll, PinchesZoomFromWhereTheyBeganAndEndDiscretely) {
    test::application();
    Owner owner;
    ZoomScroll bar(owner.bindings());
    bar.pinchChanged(1.5);
    bar.pinchChanged(2.0);  // from the base of 100, not from 150
    EXPECT_EQ(owner.pps, 200);
    bar.pinchChanged(4.0);
    EXPECT_EQ(owner.pps, 240);
    bar.pinchEnded();
    ASSERT_EQ(owner.zooms.size(), 4u);
    EXPECT_EQ(owner.zooms[1], std::make_tuple(150.0, 200.0, false));
    EXPECT_EQ(owner.zooms.back(), std::make_tuple(240.0, 240.0, true));
    bar.pinchChanged(0.5);  // a new pinch starts from the zoom it finds
    EXPECT_EQ(owner.pps, 120);
}

TEST(ZoomScroll, ScrollsTheTimelineScrollAreaWhenTheOwnerDoesNot) {
    test::application();
    QScrollArea area;
    area.resize(300, 200);
    auto* content = new QWidget;
    content->resize(1000, 150);
    area.setWidget(content);
    area.show();
    Owner owner;
    owner.pps = 10;
    owner.seconds = 100;  // 1000 wide
    auto bindings = owner.bindings(false);
    bindings.timelineScrollView = [&area]() -> QAbstractScrollArea* { return &area; };
    ZoomScroll bar(std::move(bindings));
    const double visible = area.viewport()->width();
    EXPECT_EQ(bar.timeline().visibleWidth, visible);
    bar.scrollTo(5000, false);
    EXPECT_EQ(owner.offset, QPointF(1000 - visible, 7));
    EXPECT_EQ(area.horizontalScrollBar()->value(), static_cast<int>(1000 - visible));
    bar.scrollTo(-20, false);
    EXPECT_EQ(owner.offset.x(), 0);
}

TEST(ZoomScroll, StaysLitForSixTenthsOfASecondAfterEachChange) {
    test::application();
    Owner owner;
    ZoomScroll bar(owner.bindings());
    EXPECT_FALSE(bar.isActive());
    owner.offset.setX(40);  // a change by the owner
    bar.timelineChanged();
    EXPECT_TRUE(bar.isScrollingOrZooming());
    waitFor(300);
    bar.zoomStep(false);  // restarts the 0.6 s
    waitFor(300);
    EXPECT_TRUE(bar.isScrollingOrZooming());
    waitFor(500);
    EXPECT_FALSE(bar.isScrollingOrZooming());
    bar.timelineChanged();  // nothing changed: stays idle
    EXPECT_FALSE(bar.isActive());
    waitFor(300);  // the look eases back over 0.2 s
    EXPECT_DOUBLE_EQ(bar.thumbOpacity(), 0.75);
}

TEST(ZoomScroll, DrawsTheThumbInTheSchemeOverTheDarkTrack) {
    test::application();
    Owner owner;
    owner.pps = std::sqrt(120.0);
    owner.seconds = 600;
    owner.offset.setX(2000);
    QWidget ground;
    ground.setAutoFillBackground(true);
    ground.setPalette(QPalette(HiveScheme::current().ground));
    ground.resize(640, 34);
    ZoomScroll bar(owner.bindings(), &ground);
    bar.resize(640, 34);
    ground.show();
    const QImage image = test::shot(ground, "zoom-scroll");

    // Idle: 18 high, 2 pixels below the middle; the track starts after 5 + 4 pixels of padding.
    const int middle = 17 + 2, origin = 9;
    const ZoomScrollMath::Thumb thumb = bar.thumb();
    ASSERT_GT(thumb.left, 40);
    const HiveScheme& scheme = HiveScheme::current();
    const QColor tint = mixColors(scheme.ground, scheme.sound, 0.78);
    const QColor track(7, 12, 22);
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
    };
    // The thumb's fill at 75 % over the track, between its handles.
    const QColor thumbFill(static_cast<int>(std::lround(tint.red() * 0.75 + track.red() * 0.25)),
                           static_cast<int>(std::lround(tint.green() * 0.75 + track.green() * 0.25)),
                           static_cast<int>(std::lround(tint.blue() * 0.75 + track.blue() * 0.25)));
    const QColor atThumb = image.pixelColor(origin + static_cast<int>((thumb.left + thumb.right) / 2), middle);
    EXPECT_TRUE(near(atThumb, thumbFill)) << atThumb.name().toStdString() << " vs " << thumbFill.name().toStdString();
    const QColor atTrack = image.pixelColor(origin + static_cast<int>(thumb.left / 2), middle);
    EXPECT_TRUE(near(atTrack, track)) << atTrack.name().toStdString();
    // The handle at the thumb's left end is the scheme's motion colour.
    const QColor atHandle = image.pixelColor(origin + static_cast<int>(thumb.left) + 3, middle);
    EXPECT_TRUE(near(atHandle, scheme.motion)) << atHandle.name().toStdString();
}

}  // namespace
}  // namespace tl
