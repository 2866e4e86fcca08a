#include "ui/hive/HiveShapes.h"

#include <QPolygonF>
#include <algorithm>

namespace tl {

QPainterPath HiveHexagon::path(const QRectF& r) const {
    const double h = r.height();
    QPainterPath path;
    path.addPolygon(QPolygonF{{r.center().x(), r.top()},
                              {r.right(), r.top() + 0.25 * h},
                              {r.right(), r.top() + 0.75 * h},
                              {r.center().x(), r.bottom()},
                              {r.left(), r.top() + 0.75 * h},
                              {r.left(), r.top() + 0.25 * h}});
    path.closeSubpath();
    return path;
}

QPainterPath HiveHexCut::path(const QRectF& rect) const { return hiveHexCutPath(rect, cut); }

QPainterPath hiveHexCutPath(const QRectF& r, double cut) {
    const double c = std::min(cut, r.width() / 2);
    QPainterPath path;
    path.addPolygon(QPolygonF{{r.left() + c, r.top()},
                              {r.right() - c, r.top()},
                              {r.right(), r.center().y()},
                              {r.right() - c, r.bottom()},
                              {r.left() + c, r.bottom()},
                              {r.left(), r.center().y()}});
    path.closeSubpath();
    return path;
}

}  // namespace tl
