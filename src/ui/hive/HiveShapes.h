#pragma once
// The two shapes the Hive look is built from, as painter paths in any rectangle (Qt coordinates, y
// downwards): the hexagon pointed at top and bottom, stretched to the rectangle (regular only when
// width / height is 0.866…; the controls use 9 : 10 and 7 : 8), and the bar whose left and right
// ends are cut into points. Plain values; any thread.
#include <QPainterPath>
#include <QRectF>

namespace tl {

struct HiveHexagon {
    // Through (midX, top), (right, top + h/4), (right, top + 3h/4), (midX, bottom),
    // (left, top + 3h/4), (left, top + h/4), closed.
    QPainterPath path(const QRectF& rect) const;
};

struct HiveHexCut {
    double cut = 0;  // depth of each pointed end, limited to half the width
    QPainterPath path(const QRectF& rect) const;
};

// The HiveHexCut path, for drawing code that has no shape value at hand.
QPainterPath hiveHexCutPath(const QRectF& rect, double cut);

}  // namespace tl
