#pragma once
// A soft glow behind a line of text: the text drawn in the glow colour, blurred over `radius`
// logical pixels and laid under where the text itself will be drawn (a shadow without offset).
// Main thread (it paints).
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace tl {

// Draws the glow of `text` centred in `rect`; the caller draws the crisp text over it.
void paintSoftGlow(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
                   double radius);

}  // namespace tl
