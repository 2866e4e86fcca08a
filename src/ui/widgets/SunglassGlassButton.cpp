#include "ui/widgets/SunglassGlassButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tl {

namespace {

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }

}  // namespace

QFont SunglassGlassButton::font() {
    QFont font;
    font.setPointSizeF(12);
    return font;
}

QSize SunglassGlassButton::sizeFor(const QString& label) const {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(label) + 2 * 10)),
                 static_cast<int>(std::ceil(metrics.height() + 2 * 5)));
}

void SunglassGlassButton::paint(QPainter& painter, const QRectF& bounds, const QString& label, bool pressed) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 8, 8);
    painter.fillPath(shape, white(pressed ? pressedFill : restingFill));
    // A one-point border inside the shape: the outline of the shape inset by half the pen.
    QPainterPath border;
    border.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    painter.strokePath(border, QPen(white(borderOpacity), 1));
    painter.setFont(font());
    painter.setPen(SunglassColors::text);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, label);
    painter.restore();
}

}  // namespace tl
