#pragma once
// The small annotations of the framework's audio displays: measure guides, text flags, control
// lines with round knobs (plain, slice-marker and measure-marker forms) with their hit tests,
// plain text, the widest screen, and image tinting. Geometry is given with y growing upwards from
// the surface's bottom edge (a rect's top is y + height); the context turns it into the painter's
// coordinates. Drawing happens inside a view's paint pass, on the main thread; every method
// leaves the painter's state as it found it.
#include <cstdint>
#include <optional>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace px {

// A painter and the height of what it paints on: upward y becomes height − y.
struct PXGraphicsContext {
    QPainter& painter;
    double height = 0;

    double flip(double y) const { return height - y; }
    QPointF flip(QPointF point) const { return {point.x(), height - point.y()}; }
};

class PXGraphicUtils {
public:
    // 4n evenly spaced lines over the rect: solid bars every 16, dashed beats every 4 (up to 128
    // beats), dotted quarters (up to 48 beats). Nothing for n ≤ 0.
    static void drawMesaureGuides(PXGraphicsContext& context, int64_t beatMarkers, const QRectF& rect);
    // A vertical line at x with a label box at the rect's top, right of the line or left of it in
    // the rect's right half.
    static void drawFlag(PXGraphicsContext& context, const QRectF& rect, double location, double red, double green,
                         double blue, const QString& string);
    static void drawLinearControlLine(PXGraphicsContext& context, QPointF start, QPointF end, bool startCap,
                                      bool endCap, double red, double green, double blue);
    static bool linearControlLineIsHit(QPointF point, QPointF start, QPointF end, bool startCap, bool endCap);
    static void drawKnobControlLine(PXGraphicsContext& context, const QRectF& rect, double location, bool side,
                                    double red, double green, double blue, const std::optional<QString>& string);
    static bool knobControlLineIsHit(QPointF point, const QRectF& rect, uint64_t location);
    static void drawKnobSliceMarkerControlLine(PXGraphicsContext& context, const QRectF& rect, double location,
                                               double red, double green, double blue, bool bar,
                                               const std::optional<QString>& label);
    static bool knobSliceMarkerControlLineIsHit(QPointF point, const QRectF& rect, double location);
    static void drawMeasureMarker(PXGraphicsContext& context, const QRectF& rect, double location, double red,
                                  double green, double blue, bool bar, const std::optional<QString>& markerText);
    // The text in the label font, its bottom-left corner at the point.
    static void drawTextAtPoint(PXGraphicsContext& context, QPointF point, double red, double green, double blue,
                                const QString& string);
    // The largest width of the attached screens; 0 without screens.
    static float widestScreeWidth();

    // The system label font (or the tool-tip font); Helvetica 10 when there is none or it is
    // Helvetica 12.
    static QFont labelFont(bool toolTip = false);
};

// A copy of the image; with a colour, every non-transparent pixel takes it (source-atop).
QImage imageWithColorTint(const QImage& image, const std::optional<QColor>& color);

}  // namespace px
