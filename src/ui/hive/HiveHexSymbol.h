#pragma once
// The hexagonal symbol buttons of the Library's transport (play, stop, repeat and the like): a
// hexagon inset 1 point in the rectangle, filled and optionally outlined at 1.5 points, with a
// symbol tinted in one colour centred on it, 0.42 × `size` points tall. The symbols are ours,
// drawn as paths, under the names the buttons use ("play.fill", "pause.fill", "stop.fill",
// "record.fill", "repeat", "arrow.right.to.line", "pianokeys", "backward.fill", "forward.fill");
// a name we do not draw is looked up in the desktop's icon theme, and when that has none either
// only the hexagon is drawn. Main thread.
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <optional>

namespace tl {

// Always true, so it can stand as the body of an image-drawing handler.
bool drawHiveHexSymbol(QPainter& painter, const QColor& fill, const std::optional<QColor>& stroke,
                       const QString& symbolName, const QColor& tint, const QRectF& rect, double size);

}  // namespace tl
