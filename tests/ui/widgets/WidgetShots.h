#pragma once
// Pictures of the shared widgets as they are drawn: a grab of the widget for the tests that check
// what was drawn, and the brightest pixel of a region. When TL_WIDGET_SHOTS names a folder (not a
// TONALITH_ switch, which the test main clears), the widget is also saved there as a PNG drawn at
// three times its size, to look at by eye.
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdlib>

namespace tl::test {

inline QImage shot(QWidget& widget, const QString& name) {
    if (const char* folder = std::getenv("TL_WIDGET_SHOTS")) {
        QImage large(widget.size() * 3, QImage::Format_ARGB32_Premultiplied);
        large.setDevicePixelRatio(3);
        large.fill(Qt::transparent);
        widget.render(&large);
        large.save(QDir(folder).filePath(name + ".png"));
    }
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixel with the most red in the region (the lit part of amber text).
inline QColor reddest(const QImage& image, QRect region) {
    QColor best(0, 0, 0);
    region = region.intersected(image.rect());
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (QColor c = image.pixelColor(x, y); c.red() > best.red()) best = c;
    return best;
}

}  // namespace tl::test
