#include "ui/shared/KnobArc.h"

#include <algorithm>
#include <cmath>

namespace tl {

QPainterPath KnobArc::path(const QRectF& rect) const {
    const double radius = std::min(rect.width(), rect.height()) / 2 - 2;
    const QRectF circle(rect.center().x() - radius, rect.center().y() - radius, 2 * radius, 2 * radius);
    // Qt measures angles counter-clockwise from three o'clock.
    const double qtStart = 90 - startAngle;
    const double start = qtStart * M_PI / 180;
    QPainterPath path(QPointF(rect.center().x() + radius * std::cos(start), rect.center().y() - radius * std::sin(start)));
    path.arcTo(circle, qtStart, -(endAngle - startAngle));
    return path;
}

}  // namespace tl
