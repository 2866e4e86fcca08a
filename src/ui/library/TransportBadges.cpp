#include "ui/library/TransportBadges.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

#include "ui/hive/HiveHexSymbol.h"

namespace tl {

namespace {

QImage blank(QSizeF points, double dpr) {
    QImage image(QSize(int(std::ceil(points.width() * dpr)), int(std::ceil(points.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    return image;
}

}  // namespace

QImage transportBadgeImage(const QString& symbolName, double size, const QColor& fill, const std::optional<QColor>& stroke,
                           const QColor& tint, double devicePixelRatio) {
    // A pointy-top hexagon's width is √3/2 of its height; half a point of margin, in quarter points.
    const double height = size + 2;
    const QSizeF points(std::round((height * std::sqrt(3.0) / 2 + 0.5) * 4) / 4, height);
    QImage image = blank(points, devicePixelRatio);
    QPainter painter(&image);
    drawHiveHexSymbol(painter, fill, stroke, symbolName, tint, QRectF(QPointF(0, 0), points), size);
    return image;
}

QImage speakerLoudImage(bool dark, double devicePixelRatio) {
    QImage image = blank(QSizeF(20, 20), devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = dark ? QColor(234, 244, 255) : QColor(40, 48, 60);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({QPointF(2, 7.5), QPointF(6, 7.5), QPointF(10, 3.5), QPointF(10, 16.5), QPointF(6, 12.5), QPointF(2, 12.5)}));
    p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(7, 6, 8, 8), -60 * 16, 120 * 16);
    p.drawArc(QRectF(5, 3, 14, 14), -60 * 16, 120 * 16);
    return image;
}

}  // namespace tl
