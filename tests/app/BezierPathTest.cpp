#include "app/BezierPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tl {
namespace {

struct Point {
    QPainterPath::ElementType type;
    double x;
    double y;
    bool operator==(const Point&) const = default;
};

std::vector<Point> elementsOf(const QPainterPath& path) {
    std::vector<Point> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        out.push_back({e.type, e.x, e.y});
    }
    return out;
}

constexpr auto Move = QPainterPath::MoveToElement;
constexpr auto Line = QPainterPath::LineToElement;
constexpr auto Curve = QPainterPath::CurveToElement;
constexpr auto CurveData = QPainterPath::CurveToDataElement;

BezierPath triangle() {
    BezierPath path;
    path.moveTo({0, 0});
    path.lineTo({10, 0});
    path.lineTo({10, 10});
    return path;
}

TEST(BezierPath, ConvertsElementsAndClosesOpenFiguresOnce) {
    const std::vector<Point> closedTriangle = {{Move, 0, 0}, {Line, 10, 0}, {Line, 10, 10}, {Line, 0, 0}};

    BezierPath withClose = triangle();
    withClose.closePath();

    BezierPath curve;
    curve.moveTo({0, 0});
    curve.curveTo({9, 9}, {1, 2}, {3, 4});

    BezierPath twoFigures = withClose;
    twoFigures.moveTo({20, 20});
    twoFigures.lineTo({30, 20});

    BezierPath moveAfterClose = withClose;
    moveAfterClose.moveTo({50, 50});

    struct Case {
        const char* name;
        BezierPath path;
        std::vector<Point> expected;
    };
    const Case cases[] = {
        {"empty path", BezierPath{}, {}},
        {"open triangle comes back closed", triangle(), closedTriangle},
        {"triangle ending in close is closed once", withClose, closedTriangle},
        {"curve keeps its control points and is closed",
         curve,
         {{Move, 0, 0}, {Curve, 1, 2}, {CurveData, 3, 4}, {CurveData, 9, 9}, {Line, 0, 0}}},
        {"only the open last figure is closed",
         twoFigures,
         {{Move, 0, 0}, {Line, 10, 0}, {Line, 10, 10}, {Line, 0, 0},
          {Move, 20, 20}, {Line, 30, 20}, {Line, 20, 20}}},
        {"a move after a closed figure adds no line",
         moveAfterClose,
         {{Move, 0, 0}, {Line, 10, 0}, {Line, 10, 10}, {Line, 0, 0}, {Move, 50, 50}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elementsOf(cgPath(c.path)), c.expected);
    }
}

TEST(BezierPath, UnknownElementIsLoggedAndSkipped) {
    BezierPath path = triangle();
    path.elements.push_back({static_cast<BezierPath::ElementKind>(7), {QPointF(99, 99)}});
    testing::internal::CaptureStderr();
    const auto converted = cgPath(path);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "CGPath from NSBezierPath error\n");
    // The figure before the skipped element was still open, so it is closed.
    EXPECT_EQ(elementsOf(converted),
              (std::vector<Point>{{Move, 0, 0}, {Line, 10, 0}, {Line, 10, 10}, {Line, 0, 0}}));
}

}  // namespace
}  // namespace tl
