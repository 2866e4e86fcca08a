#include "ui/widgets/SoftGlow.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tl {

namespace {

// One pass of a running-sum box blur over the premultiplied pixels, along rows or columns.
void boxBlur(QImage& image, int radius, bool alongRows) {
    const int w = image.width(), h = image.height();
    const int lines = alongRows ? h : w, length = alongRows ? w : h;
    std::vector<uint32_t> line(static_cast<size_t>(length));
    const int span = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> QRgb& {
            return reinterpret_cast<QRgb*>(image.scanLine(alongRows ? l : i))[alongRows ? i : l];
        };
        for (int i = 0; i < length; ++i) line[static_cast<size_t>(i)] = pixel(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) return;
            const QRgb p = line[static_cast<size_t>(i)];
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        };
        for (int i = -radius; i < radius; ++i) add(i, 1);
        for (int i = 0; i < length; ++i) {
            add(i + radius, 1);
            pixel(i) = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
            add(i - radius, -1);
        }
    }
}

}  // namespace

void paintSoftGlow(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
                   double radius) {
    const int margin = static_cast<int>(std::ceil(radius * 2));
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size(static_cast<int>(std::ceil((rect.width() + 2 * margin) * scale)),
                     static_cast<int>(std::ceil((rect.height() + 2 * margin) * scale)));
    if (size.isEmpty()) return;
    QImage glow(size, QImage::Format_ARGB32_Premultiplied);
    glow.setDevicePixelRatio(scale);
    glow.fill(Qt::transparent);
    {
        QPainter ink(&glow);
        ink.setRenderHint(QPainter::TextAntialiasing);
        ink.setFont(font);
        ink.setPen(colour);
        ink.drawText(QRectF(margin, margin, rect.width(), rect.height()), Qt::AlignCenter | Qt::TextDontClip, text);
    }
    // Two box passes each way come close to the Gaussian a shadow of this radius has.
    const int box = std::max(1, static_cast<int>(std::lround(radius * scale / 2)));
    for (int pass = 0; pass < 2; ++pass) {
        boxBlur(glow, box, true);
        boxBlur(glow, box, false);
    }
    painter.drawImage(QPointF(rect.left() - margin, rect.top() - margin), glow);
}

}  // namespace tl
