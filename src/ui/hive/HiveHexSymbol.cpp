#include "ui/hive/HiveHexSymbol.h"

#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <cmath>
#include <optional>

#include "ui/hive/HiveShapes.h"

namespace tl {

namespace {

// Our symbols in a unit square (0…1, y downwards); none for a name we do not draw.
std::optional<QPainterPath> ownSymbol(const QString& name) {
    QPainterPath path;
    if (name == "play.fill") {
        path.addPolygon(QPolygonF{{0.18, 0.0}, {0.95, 0.5}, {0.18, 1.0}});
    } else if (name == "pause.fill") {
        path.addRoundedRect(QRectF(0.12, 0.0, 0.28, 1.0), 0.06, 0.06);
        path.addRoundedRect(QRectF(0.60, 0.0, 0.28, 1.0), 0.06, 0.06);
    } else if (name == "stop.fill") {
        path.addRoundedRect(QRectF(0.05, 0.05, 0.9, 0.9), 0.12, 0.12);
    } else if (name == "record.fill") {
        path.addEllipse(QRectF(0.0, 0.0, 1.0, 1.0));
    } else if (name == "backward.fill") {
        path.addPolygon(QPolygonF{{0.5, 0.15}, {0.0, 0.5}, {0.5, 0.85}});
        path.addPolygon(QPolygonF{{1.0, 0.15}, {0.5, 0.5}, {1.0, 0.85}});
    } else if (name == "forward.fill") {
        path.addPolygon(QPolygonF{{0.0, 0.15}, {0.5, 0.5}, {0.0, 0.85}});
        path.addPolygon(QPolygonF{{0.5, 0.15}, {1.0, 0.5}, {0.5, 0.85}});
    } else if (name == "repeat") {
        // Two bars with arrow heads, running opposite ways.
        path.addRect(QRectF(0.1, 0.22, 0.62, 0.12));
        path.addPolygon(QPolygonF{{0.68, 0.08}, {0.95, 0.28}, {0.68, 0.48}});
        path.addRect(QRectF(0.28, 0.66, 0.62, 0.12));
        path.addPolygon(QPolygonF{{0.32, 0.52}, {0.05, 0.72}, {0.32, 0.92}});
    } else if (name == "arrow.right.to.line") {
        // An arrow running into a stop line on the right.
        path.addRect(QRectF(0.0, 0.44, 0.62, 0.12));
        path.addPolygon(QPolygonF{{0.45, 0.2}, {0.78, 0.5}, {0.45, 0.8}});
        path.addRect(QRectF(0.86, 0.1, 0.12, 0.8));
    } else if (name == "pianokeys") {
        // Four white keys in an outline with three black keys over their upper half.
        path.addRect(QRectF(0.0, 0.1, 1.0, 0.08));
        path.addRect(QRectF(0.0, 0.82, 1.0, 0.08));
        for (double x : {0.0, 0.3, 0.62, 0.92}) path.addRect(QRectF(x, 0.1, 0.08, 0.8));
        for (double x : {0.19, 0.5, 0.8}) path.addRect(QRectF(x, 0.1, 0.14, 0.46));
    } else {
        return std::nullopt;
    }
    path.setFillRule(Qt::WindingFill);
    return path;
}

// The symbol drawn in the tint on a transparent square of `side` pixels; a null image when there is
// no symbol of that name.
QImage tintedSymbol(const QString& name, const QColor& tint, double side, qreal pixelRatio) {
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * pixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (auto path = ownSymbol(name)) {
        painter.scale(side, side);
        painter.fillPath(*path, Qt::black);
        painter.resetTransform();
    } else {
        const QIcon icon = QIcon::fromTheme(name);
        if (icon.isNull()) return {};
        icon.paint(&painter, QRect(0, 0, static_cast<int>(side), static_cast<int>(side)));
    }
    // Keeps the symbol's coverage and takes the tint's colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRectF(0, 0, side, side), tint);
    return image;
}

}  // namespace

bool drawHiveHexSymbol(QPainter& painter, const QColor& fill, const std::optional<QColor>& stroke,
                       const QString& symbolName, const QColor& tint, const QRectF& rect, double size) {
    const QRectF r = rect.adjusted(1, 1, -1, -1);
    const QPainterPath hexagon = HiveHexagon{}.path(r);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(hexagon, fill);
    if (stroke) painter.strokePath(hexagon, QPen(*stroke, 1.5));
    const double side = size * 0.42;
    const QImage symbol = tintedSymbol(symbolName, tint, side, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    if (!symbol.isNull()) painter.drawImage(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), symbol);
    painter.restore();
    return true;
}

}  // namespace tl
