#include "ui/widgets/KnobView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/shared/KnobArc.h"

namespace tl {

namespace {

constexpr double captionSpacing = 3;

QFont captionFont() {
    QFont font;
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    return font;
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

KnobView::KnobView(double lower, double upper, double size, QWidget* parent) : HiveKnob(lower, upper, size, parent) {
    setFineControl(false);
}

double KnobView::strokeWidth(double size) { return std::max(0.09 * size, 2.5); }

QSize KnobView::sizeHint() const {
    const double size = dialSize();
    double width = size, height = size;
    if (!label().isEmpty()) {
        const QFontMetricsF metrics(captionFont());
        width = std::max(width, metrics.horizontalAdvance(label()));
        height += captionSpacing + metrics.height();
    }
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void KnobView::paintEvent(QPaintEvent*) {
    const double size = dialSize();
    const double angle = this->angle(displayValue());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dial((width() - size) / 2, 0, size, size);

    QPen stroke(withAlpha(Qt::gray, 0.25), strokeWidth(size), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    stroke.setMiterLimit(10);
    painter.strokePath(KnobArc{KnobMapping::sweepStart, KnobMapping::sweepEnd}.path(dial), stroke);
    stroke.setColor(accent());
    painter.strokePath(KnobArc{KnobMapping::sweepStart, angle}.path(dial), stroke);

    const QRectF cap = dial.adjusted(0.18 * size, 0.18 * size, -0.18 * size, -0.18 * size);
    painter.setPen(QPen(withAlpha(Qt::white, 0.18), 1));
    painter.setBrush(withAlpha(Qt::black, 0.55));
    painter.drawEllipse(cap);

    const double pointerHeight = 0.22 * size;
    painter.save();
    painter.translate(dial.center());
    painter.rotate(angle);  // clockwise on screen, as the angle grows
    painter.fillRect(QRectF(-1, -0.18 * size - pointerHeight / 2, 2, pointerHeight), accent());
    painter.restore();

    if (!label().isEmpty()) {
        painter.setFont(captionFont());
        painter.setPen(withAlpha(palette().color(QPalette::WindowText), 0.55));
        painter.drawText(QRectF(0, size + captionSpacing, width(), height() - size - captionSpacing),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, label());
    }
}

}  // namespace tl
