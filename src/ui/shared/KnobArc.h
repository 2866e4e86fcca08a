#pragma once
// The arc knobs draw their track and value with: an open circular arc centred in a rectangle, of
// radius min(width, height) / 2 − 2, between two angles in degrees measured clockwise on screen
// from straight up (so −135 is lower left and +135 lower right), drawn from the start angle
// towards the end angle. Plain values; any thread.
#include <QPainterPath>
#include <QRectF>

namespace tl {

struct KnobArc {
    double startAngle = 0;  // degrees, clockwise from straight up
    double endAngle = 0;
    QPainterPath path(const QRectF& rect) const;
};

}  // namespace tl
