#include "px/PXGraphicUtils.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>

namespace px {
namespace {

QColor rgb(double red, double green, double blue) { return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f); }

// Saves the painter's state and gives it back at the end of the scope.
class SavedState {
public:
    explicit SavedState(QPainter& painter) : painter_(painter) { painter_.save(); }
    ~SavedState() { painter_.restore(); }

private:
    QPainter& painter_;
};

QPen linePen(const QColor& color, double width, bool dashed) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    if (dashed) pen.setDashPattern({3, 1});
    return pen;
}

// Text width plus two average character widths, by the text's height.
QSizeF labelBoxSize(const QFontMetricsF& metrics, const QString& text) {
    const double width = metrics.horizontalAdvance(text);
    const double average = text.isEmpty() ? 0 : width / double(text.size());
    return {width + 2 * average, metrics.height()};
}

// Text with its bottom-left corner at the upward point.
void drawTextFrom(PXGraphicsContext& context, QPointF point, const QString& text) {
    const QFontMetricsF metrics(context.painter.font());
    context.painter.drawText(QPointF(point.x(), context.flip(point.y()) - metrics.descent()), text);
}

// A filled box at the upward origin (bottom-left) with white text from its left edge at textY.
void drawLabelBox(PXGraphicsContext& context, QPointF origin, QSizeF size, const QColor& color, double textY,
                  const QString& text) {
    context.painter.fillRect(QRectF(origin.x(), context.flip(origin.y() + size.height()), size.width(), size.height()),
                             color);
    context.painter.setPen(Qt::white);
    drawTextFrom(context, QPointF(origin.x(), textY), text);
}

void drawKnob(PXGraphicsContext& context, QPointF centre, const QColor& color) {
    SavedState saved(context.painter);
    context.painter.setRenderHint(QPainter::Antialiasing, true);
    context.painter.setPen(QPen(Qt::white, 2));
    context.painter.setBrush(color);
    context.painter.drawEllipse(context.flip(centre), 5, 5);
}

// The slice and measure markers' line: dashed, or solid and doubled one point to the left.
void drawMarkerLine(PXGraphicsContext& context, const QRectF& rect, double x, const QColor& color, bool bar) {
    SavedState saved(context.painter);
    context.painter.setRenderHint(QPainter::Antialiasing, false);
    context.painter.setPen(linePen(color, 1, !bar));
    const double bottom = context.flip(rect.y()), top = context.flip(rect.y() + rect.height() + 1);
    context.painter.drawLine(QPointF(x, bottom), QPointF(x, top));
    if (bar) context.painter.drawLine(QPointF(x - 1, bottom), QPointF(x - 1, top));
}

bool inBox(QPointF point, double left, double bottom, double width, double height) {
    return point.x() >= left && point.x() < left + width && point.y() >= bottom && point.y() < bottom + height;
}

}  // namespace

QFont PXGraphicUtils::labelFont(bool toolTip) {
    std::optional<QFont> font;
    if (QGuiApplication::instance()) font = toolTip ? QToolTip::font() : QGuiApplication::font();
    if (!font || (font->family() == "Helvetica" && font->pointSizeF() == 12)) {
        QFont helvetica("Helvetica");
        helvetica.setPointSizeF(10);
        return helvetica;
    }
    return *font;
}

void PXGraphicUtils::drawMesaureGuides(PXGraphicsContext& context, int64_t beatMarkers, const QRectF& rect) {
    if (beatMarkers <= 0) return;
    SavedState saved(context.painter);
    QPainter& painter = context.painter;
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int64_t steps = 4 * beatMarkers;
    const double step = rect.width() / double(steps);
    const double bottom = context.flip(rect.y()), top = context.flip(rect.y() + rect.height() + 1);
    for (int64_t i = 0; i < steps; ++i) {
        QPen pen;
        if (i % 16 == 0) {
            pen = linePen(rgb(0.7, 0.35, 1.0), 1, false);
        } else if (i % 4 == 0) {
            if (beatMarkers > 128) continue;
            pen = linePen(rgb(0.6, 0.35, 1.0), 1, true);
        } else {
            if (beatMarkers > 48) continue;
            pen = linePen(rgb(0.5, 0.35, 1.0), 1, false);
            pen.setDashPattern({1, 1});
        }
        painter.setPen(pen);
        const double x = rect.x() + double(i) * step;
        painter.drawLine(QPointF(x, bottom), QPointF(x, top));
    }
}

void PXGraphicUtils::drawFlag(PXGraphicsContext& context, const QRectF& rect, double location, double red,
                              double green, double blue, const QString& string) {
    SavedState saved(context.painter);
    QPainter& painter = context.painter;
    QFont font("Menlo");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    painter.setFont(font);
    const QColor color = rgb(red, green, blue);

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(linePen(color, 1, false));
    painter.drawLine(QPointF(location, context.flip(rect.y())), QPointF(location, context.flip(rect.y() + rect.height())));

    const QFontMetricsF metrics(font);
    const QSizeF box = labelBoxSize(metrics, string);
    const double top = rect.y() + rect.height();
    const double left = location > rect.x() + rect.width() / 2 ? location - box.width() : location;
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawLabelBox(context, QPointF(left, top - box.height()), box, color, top - box.height() - (box.height() / 2 + 1),
                 string);
}

void PXGraphicUtils::drawLinearControlLine(PXGraphicsContext& context, QPointF start, QPointF end, bool startCap,
                                           bool endCap, double red, double green, double blue) {
    SavedState saved(context.painter);
    QPainter& painter = context.painter;
    const QColor color = rgb(red, green, blue);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(linePen(color, 2, false));
    painter.drawLine(context.flip(start), context.flip(end));
    const auto capped = [&](QPointF at, QPointF other) {
        // The leader: down (or up) from this end to the other end's y + 1, then across to its x.
        painter.setPen(linePen(color, 1, false));
        QPainterPath leader(context.flip(at));
        leader.lineTo(context.flip(QPointF(at.x(), other.y() + 1)));
        leader.lineTo(context.flip(QPointF(other.x(), other.y() + 1)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(leader);
        drawKnob(context, at, color);
    };
    if (startCap) capped(start, end);
    if (endCap) capped(end, start);
}

bool PXGraphicUtils::linearControlLineIsHit(QPointF point, QPointF start, QPointF end, bool startCap, bool endCap) {
    const auto hit = [&](QPointF at) {
        const double left = at.x() <= 10 ? at.x() : at.x() - 10;
        return inBox(point, left, at.y() - 10, 20, 20);
    };
    return (startCap && hit(start)) || (endCap && hit(end));
}

void PXGraphicUtils::drawKnobControlLine(PXGraphicsContext& context, const QRectF& rect, double location, bool side,
                                         double red, double green, double blue, const std::optional<QString>& string) {
    SavedState saved(context.painter);
    QPainter& painter = context.painter;
    const QColor color = rgb(red, green, blue);
    const double top = rect.y() + rect.height();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(linePen(color, 1, false));
    painter.drawLine(QPointF(location, context.flip(rect.y())), QPointF(location, context.flip(top)));
    if (string) {
        const QFont font = labelFont(true);
        painter.setFont(font);
        const QSizeF box = labelBoxSize(QFontMetricsF(font), *string);
        const QPointF origin = side ? QPointF(location - box.width() - 1, rect.y() + 2)
                                    : QPointF(location, top - (box.height() * 2 + 6));
        drawLabelBox(context, origin, box, color, origin.y() - box.height() / 2, *string);
    }
    drawKnob(context, QPointF(location, top - 7), color);
}

bool PXGraphicUtils::knobControlLineIsHit(QPointF point, const QRectF& rect, uint64_t location) {
    const double x = double(location);
    const double left = location < 9 ? x : x - 8;
    return inBox(point, left, rect.y() + rect.height() - 14, 20, 20);
}

void PXGraphicUtils::drawKnobSliceMarkerControlLine(PXGraphicsContext& context, const QRectF& rect, double location,
                                                    double red, double green, double blue, bool bar,
                                                    const std::optional<QString>& label) {
    SavedState saved(context.painter);
    QPainter& painter = context.painter;
    const QColor color = rgb(red, green, blue);
    drawMarkerLine(context, rect, location, color, bar);
    if (label) {
        const QFont font = labelFont();
        painter.setFont(font);
        const QSizeF box = labelBoxSize(QFontMetricsF(font), *label);
        const double left = location > rect.x() + rect.width() / 2 ? location - box.width() : location;
        const QPointF origin(left, rect.y() + 6 + box.height());
        drawLabelBox(context, origin, box, color, origin.y() - box.height() / 2, *label);
    }
    drawKnob(context, QPointF(location, rect.y() + 7), color);
}

bool PXGraphicUtils::knobSliceMarkerControlLineIsHit(QPointF point, const QRectF& rect, double location) {
    const double left = location < 9 ? location : location - 8;
    return inBox(point, left, rect.y(), 20, 15);
}

void PXGraphicUtils::drawMeasureMarker(PXGraphicsContext& context, const QRectF& rect, double location, double red,
                                       double green, double blue, bool bar, const std::optional<QString>& markerText) {
    drawMarkerLine(context, rect, location, rgb(red, green, blue), bar);
    if (markerText) drawTextAtPoint(context, QPointF(location - 1, rect.y() + 6), 0.75, 0.75, 0.75, *markerText);
}

void PXGraphicUtils::drawTextAtPoint(PXGraphicsContext& context, QPointF point, double red, double green, double blue,
                                     const QString& string) {
    SavedState saved(context.painter);
    context.painter.setFont(labelFont());
    context.painter.setPen(rgb(red, green, blue));
    drawTextFrom(context, point, string);
}

float PXGraphicUtils::widestScreeWidth() {
    if (!QGuiApplication::instance()) return 0;
    float widest = 0;
    for (const QScreen* screen : QGuiApplication::screens()) widest = std::max(widest, float(screen->geometry().width()));
    return widest;
}

QImage imageWithColorTint(const QImage& image, const std::optional<QColor>& color) {
    if (image.isNull() || !color) return image.copy();
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(copy.rect(), *color);
    painter.end();
    return copy;
}

}  // namespace px
