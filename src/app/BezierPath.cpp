#include "app/BezierPath.h"

#include "platform/Log.h"

namespace tl {

QPainterPath cgPath(const BezierPath& from) {
    QPainterPath path;
    // True while no line or curve has been added since the last close (or the start).
    bool closed = true;
    for (const auto& element : from.elements) {
        switch (element.kind) {
        case BezierPath::ElementKind::moveTo:
            path.moveTo(element.points[0]);
            break;
        case BezierPath::ElementKind::lineTo:
            path.lineTo(element.points[0]);
            closed = false;
            break;
        case BezierPath::ElementKind::curveTo:
            path.cubicTo(element.points[0], element.points[1], element.points[2]);
            closed = false;
            break;
        case BezierPath::ElementKind::closePath:
            path.closeSubpath();
            closed = true;
            break;
        default:
            logLine("CGPath from NSBezierPath error");
            break;
        }
    }
    if (!closed) path.closeSubpath();
    return path;
}

}  // namespace tl
